/*
 * Parent folders are made first, then the replacement is left to the platform helper, whose result
 * names the step that failed. That step picks the log line. Every outcome but `none` comes back as
 * false.
 */
#include "app/atomic_write.h"

#include "app/logger.h"
#include "platform/file_replace.h"

#include <filesystem>

namespace fs = std::filesystem;

bool atomicWriteText(const std::string& target, const std::string& content) {
    try {
        const fs::path parent = fs::path(target).parent_path();
        // A bare file name has an empty parent, and creating a folder with an empty name is an
        // error.
        if (!parent.empty()) {
            fs::create_directories(parent);
        }
    } catch (const std::exception& error) {
        Logger::instance().log("*ERROR*", "[Filesystem]", "atomicWriteText: failed for:", target,
                               error.what());
        return false;
    }
    const morvanta::utils::SafeReplaceResult result =
        morvanta::utils::replace_file_safely(target, content);
    switch (result.step) {
    case morvanta::utils::SafeReplaceStep::none:
        return true;
    case morvanta::utils::SafeReplaceStep::open:
        Logger::instance().log("*ERROR*", "[Filesystem]",
                               "atomicWriteText: cannot open temp file for:", target,
                               result.reason);
        return false;
    case morvanta::utils::SafeReplaceStep::write:
        Logger::instance().log("*ERROR*", "[Filesystem]",
                               "atomicWriteText: write failed for:", target, result.reason);
        return false;
    case morvanta::utils::SafeReplaceStep::rename:
        // Goes on to the shared failure below, where a step value not listed here would end too,
        // so success is reported for `none` alone.
        break;
    }
    Logger::instance().log("*ERROR*", "[Filesystem]", "atomicWriteText: failed for:", target,
                           "cannot replace it:", result.reason);
    return false;
}
