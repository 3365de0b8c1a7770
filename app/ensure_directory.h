// Making a folder that the program needs, reporting but never throwing when that fails. Any
// thread.
#pragma once

#include <string>

// Creates `path` with its parents unless it exists. Logs "[Filesystem]" "WARNING" when the path
// is taken by something else or cannot be made, "*ERROR*" on a file-system error.
void ensureDirectory(const std::string& path);
