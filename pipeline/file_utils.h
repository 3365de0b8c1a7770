// Small file functions shared by several subsystems. Paths are UTF-8. Stateless.
#pragma once

// The atomic text write and the folder creation live with the data paths and settings files
// that first needed them.
#include "app/atomic_write.h"
#include "app/ensure_directory.h"

#include <string>

// Shows the folder in the desktop's file manager; the result is not waited for.
void revealInExplorer(const std::string& path);

// The text after the last "." anywhere in the path, ASCII letters lower-cased; empty when the
// path has no dot.
std::string fileExtension(const std::string& path);
