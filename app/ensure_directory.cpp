/*
 * Creates a missing folder and turns file-system failures into one report line; callers get no
 * result to check.
 */
#include "app/ensure_directory.h"

#include "app/logger.h"

#include <filesystem>
#include <iostream>

namespace {

// While the logger is being made (its own folder is made first) the line goes to stderr.
template <class... Parts>
void report(const char* level, const Parts&... parts) {
    if (Logger* logger = Logger::existing()) {
        logger->log(level, "[Filesystem]", parts...);
        return;
    }
    std::cerr << level << " [Filesystem] ";
    ((std::cerr << parts << ' '), ...);
    std::cerr << '\n';
}

} // namespace

void ensureDirectory(const std::string& path) {
    namespace fs = std::filesystem;
    try {
        if (fs::exists(path)) {
            if (!fs::is_directory(path)) {
                report("WARNING", "Path exists but is not a directory:", path);
            }
            return;
        }
        // `create_directories` also returns false when it had nothing to make, for instance
        // because another thread created the folder after the check above. The second test keeps
        // that case from being reported.
        if (!fs::create_directories(path) && !fs::is_directory(path)) {
            report("WARNING", "Failed to create directory:", path);
        }
    } catch (const fs::filesystem_error& error) {
        report("*ERROR*", "Filesystem error creating directory:", path, error.what());
    }
}
