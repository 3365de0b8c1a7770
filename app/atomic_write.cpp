#include "app/atomic_write.h"

#include "app/logger.h"
#include "platform/utils.h"

#include <QCoreApplication>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

bool atomicWriteText(const std::string& target, const std::string& content) {
    // The temporary's name is the same for every thread of the process: two writes at once would
    // share it, and one could rename the other's half-written text over the target.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    const std::string temporary =
        target + ".tmp-" + std::to_string(QCoreApplication::applicationPid());
    try {
        const fs::path parent = fs::path(target).parent_path();
        if (!parent.empty()) {
            fs::create_directories(parent);
        }
    } catch (const std::exception& error) {
        Logger::instance().log("*ERROR*", "[Filesystem]", "atomicWriteText: failed for:", target,
                               error.what());
        return false;
    }
    switch (morvanta::utils::replace_file(target, temporary, content)) {
    case morvanta::utils::ReplaceFailure::none:
        return true;
    case morvanta::utils::ReplaceFailure::open:
        Logger::instance().log("*ERROR*", "[Filesystem]",
                               "atomicWriteText: cannot open temp file for:", target);
        return false;
    case morvanta::utils::ReplaceFailure::write:
        Logger::instance().log("*ERROR*", "[Filesystem]",
                               "atomicWriteText: write failed for:", target);
        return false;
    case morvanta::utils::ReplaceFailure::rename:
        break;
    }
    Logger::instance().log("*ERROR*", "[Filesystem]", "atomicWriteText: failed for:", target,
                           "cannot replace it");
    return false;
}
