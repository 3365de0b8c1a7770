// Small file functions shared by several subsystems. Paths are UTF-8. Stateless.
#pragma once

// The atomic text write lives with the settings files that first needed it.
#include "app/atomic_write.h"

#include <string>

// Creates the folder with its missing parents; a file in the way or a failure is logged
// ("[Filesystem]"). An error of the existence test itself reaches the caller.
void ensureDirectory(const std::string& path);

// Shows the folder in the desktop's file manager; the result is not waited for.
void revealInExplorer(const std::string& path);

// The text after the last "." anywhere in the path, ASCII letters lower-cased; empty when the
// path has no dot.
std::string fileExtension(const std::string& path);
