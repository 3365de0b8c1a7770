#include "app/atomic_write.h"

#include "app/logger.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

bool atomicWriteText(const std::string& target, const std::string& content) {
    // The temporary's name is the same for every thread of the process: two writes at once would
    // share it, and one could rename the other's half-written text over the target.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    const std::string temporary =
        target + ".tmp-" + std::to_string(QCoreApplication::applicationPid());
    std::error_code ignored;
    try {
        const fs::path parent = fs::path(target).parent_path();
        if (!parent.empty()) {
            fs::create_directories(parent);
        }
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            Logger::instance().log("*ERROR*", "[Filesystem]",
                                   "atomicWriteText: cannot open temp file for:", target);
            return false;
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        out.close();
        if (!out) {
            fs::remove(temporary, ignored);
            Logger::instance().log("*ERROR*", "[Filesystem]",
                                   "atomicWriteText: write failed for:", target);
            return false;
        }
        fs::rename(temporary, target);
        return true;
    } catch (const std::exception& error) {
        fs::remove(temporary, ignored);
        Logger::instance().log("*ERROR*", "[Filesystem]", "atomicWriteText: failed for:", target,
                               error.what());
        return false;
    }
}
