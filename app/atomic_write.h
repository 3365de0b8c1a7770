// Writing a file so that a crash or a failed write never leaves it torn: the text goes to a
// temporary file beside the target, which is then renamed over it. Any thread.
#pragma once

#include <string>

// Creates the target's missing parent folders, writes `content` to "<target>.tmp-<process id>"
// and renames it over the target. False, with an "*ERROR*" "[Filesystem]" log line, when any step
// fails; the target is then as it was and no temporary file is left.
bool atomicWriteText(const std::string& target, const std::string& content);
