// Installs a downloaded profile bundle (a ZIP archive) into the per-user container. The archive
// comes from a server, so every entry is checked before anything is written: only regular files
// in LUTs/film/, LUTs/print/, LUTs/camera/ and the file LUTs/references.json are taken, never a
// name that could leave the container, a link, an encrypted entry, an entry too large or too
// compressed, or one whose data fails its CRC. Refused entries are skipped and reported by name.
// Everything is unpacked into a staging folder inside the container first, checked there as a
// whole (a name twice, entries sharing their data, too many entries or bytes, and what the
// caller's check finds refuse the whole bundle) and moved into place only then; a move that fails
// puts back what it replaced, so a refused or broken bundle changes nothing.
#pragma once

#include "core/states/expected.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvanta::common::profile {

struct BundleLimits {
    std::uint64_t entry_bytes = 2ull << 30;
    std::uint64_t total_bytes = 8ull << 30;
    // Uncompressed bytes per compressed byte, for each entry and for the archive as a whole.
    std::uint64_t ratio = 200;
    // Entries of the archive, folders included.
    std::uint64_t entry_count = 100000;
    // The downloaded archive itself.
    std::uint64_t download_bytes = 8ull << 30;
};

// Why the staged files cannot be installed; empty when they can. Given the staging folder and the
// staged files relative to it with '/'.
using StagedCheck =
    std::function<std::string(const std::string& staging, const std::vector<std::string>& files)>;

struct BundleInstallReport {
    // "name: reason", in archive order.
    std::vector<std::string> refused;
    // The files moved into the container, relative to it with '/'.
    std::vector<std::string> installed;
};

class ProfilesBundle {
public:
    // Runs on the calling thread. `progress` (may be empty) gets i × 100 / n before entry i.
    // Fails (code 400) when the archive cannot be opened ("Error opening archive: " + path),
    // when it is refused as a whole ("The bundle is refused: …"), when the staging folder cannot
    // be made or filled, when the staged files cannot be moved ("Can't copy directory: …") and
    // when `cancelled` is set; then the container is as it was.
    static expected<BundleInstallReport>
    extract(const std::string& bundle_path, const std::string& container_folder,
            const std::function<void(float)>& progress, const BundleLimits& limits = {},
            const std::atomic<bool>* cancelled = nullptr, const StagedCheck& check = {});

    // Why the archive's entries may not be read as they are listed: two entries whose data
    // overlap (one stream counted many times); empty when none do or the listing is not read.
    static std::string overlap_of_entries(const std::string& bundle_path);

    // Why an entry of that name is not taken; empty when it may be. Folder entries end in '/'.
    static std::string refusal_of_name(const std::string& name);
};

} // namespace morvanta::common::profile
