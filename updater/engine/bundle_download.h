// The profile bundle's transfer: one authenticated GET into a folder of its own (mkdtemp, 0700)
// in the temporary folder, so no other user can swap or read the file. Only a whole 200 reply
// succeeds; redirects are not followed, a stalled or unreachable server ends the transfer, and
// a failed write stops it. On failure nothing is left behind.
#pragma once

#include "core/states/expected.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace morvanta::network {

struct BundleDownloadOptions {
    // The only authority the server may chain to; empty: the system's.
    std::string ca_file;
    long connect_timeout_seconds = 30;
    // Slower than this many bytes a second for low_speed_seconds ends the transfer.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 60;
    // A bundle longer than this ends its transfer with an error that says so.
    std::uint64_t max_bytes = 8ull << 30;
    // Set from another thread to abort the transfer.
    const std::atomic<bool>* cancelled = nullptr;
};

class BundleDownload {
public:
    static constexpr const char* kFileName = "raw_profiles.mvsbundle";

    // Blocks until the transfer has ended. Returns the file's full path; `progress` gets the
    // percentage received while the length is known. Failures: the status's own text for a
    // reply other than 200 (403 "403 forbidden"), 400 with the transfer library's text.
    static expected<std::string> download(const std::string& url, const std::string& token,
                                          const std::function<void(float)>& progress,
                                          const BundleDownloadOptions& options = {});

    // Removes the private folder of a downloaded bundle (and the file in it).
    static void discard(const std::string& path);
};

} // namespace morvanta::network
