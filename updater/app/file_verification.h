// The check of stored LUT packages against their ".md5" sidecars: 32 lowercase hex digits of the
// package's MD5, nothing else. A package whose sidecar is missing or differs is loaded; one that
// loads gets a fresh sidecar, one that does not is deleted so that the next check fetches it.
#pragma once

#include "core/states/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::updater {

std::string sidecar_path(const std::string& package_path);

// Lowercase hex of the MD5 of the file's whole content; empty when it cannot be read.
std::optional<std::string> file_md5_hex(const std::string& path);

struct VerifyHooks {
    // The package of an id, derived from the id and the container; empty: the id has no row
    // and is skipped.
    std::function<std::optional<std::string>(const std::string& id)> path_of;
    std::function<void(const std::string& id)> announce;
    std::function<bool(const std::string& path)> package_check;
    std::function<void(std::uint64_t percent)> progress;
    // A package that failed and could not be deleted.
    std::function<void(const Error& error)> report;
};

// Checks each id in order, publishing one whole percentage per id and then 100 (no failure) or
// 0. Returns the number of packages that failed (each deleted).
int verify_files(const std::vector<std::string>& ids, const VerifyHooks& hooks);

} // namespace morvanta::updater
