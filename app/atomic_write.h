// Writing a file so that a crash, a power cut or a failed write never leaves it torn: the bytes
// go to a new temporary file beside the target, which is flushed and then renamed over it. Any
// thread.
#pragma once

#include <string>

// Creates the target's missing parent folders and replaces the target with `content` through
// `utils::replace_file_safely` (a link keeps pointing at the new file, which keeps the old one's
// mode and owner). False, with an "*ERROR*" "[Filesystem]" log line, when any step fails; the
// target is then as it was and no temporary file is left.
bool atomicWriteText(const std::string& target, const std::string& content);
