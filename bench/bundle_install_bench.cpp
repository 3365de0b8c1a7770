// Times the installation of a profile bundle into a fresh container each run: 250 packages of
// 2 MB (stored, as enciphered packages do not compress), 500 MB in all, unpacked with every entry
// checked into the staging folder and moved into place (median of 3).
#include "tools/profile_packages/bundle_writer.h"
#include "updater/engine/bundle_installer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int kPackages = 250;
constexpr std::size_t kPackageBytes = 2 * 1000 * 1000;

} // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("bundle-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    const std::string bundle = (root / "raw_profiles.mvsbundle").string();
    {
        // The fixed seed gives the same bytes on every start. The block frees the 500 MB of
        // entries before the timing begins.
        std::mt19937_64 random(7);
        std::vector<morvanta::tools::BundleEntry> entries = {
            {morvanta::tools::BundleEntry::Kind::folder, "LUTs/"},
            {morvanta::tools::BundleEntry::Kind::file, "LUTs/references.json", "{}"}};
        const char* folders[] = {"film", "print", "camera"};
        for (int i = 0; i < kPackages; ++i) {
            std::string bytes(kPackageBytes, '\0');
            // Eight bytes at a time: 2,000,000 / 8 = 250,000 words fill a package exactly. A size
            // that is not a multiple of 8 would keep a tail of zeros.
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t word = random();
                std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + at);
            }
            // The packages rotate through the folders, and the third kind has its own extension: 4
            // gives LUTs/print/4.mlut, 5 gives LUTs/camera/5.clut.
            const char* folder = folders[i % 3];
            entries.push_back({morvanta::tools::BundleEntry::Kind::file,
                               std::string("LUTs/") + folder + "/" + std::to_string(i) +
                                   (i % 3 == 2 ? ".clut" : ".mlut"),
                               std::move(bytes)});
        }
        morvanta::tools::write_bundle(bundle, entries);
    }
    std::vector<double> rates;
    int status = 0;
    for (int run = 0; run < 3; ++run) {
        const fs::path container = root / ("container-" + std::to_string(run));
        const auto start = clock_type::now();
        const auto report =
            morvanta::common::profile::ProfilesBundle::extract(bundle, container.string(), {});
        const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        // The 250 packages and references.json make 251 installed files; the folder entry is not
        // counted.
        if (!report || report->installed.size() != kPackages + 1 || !report->refused.empty()) {
            std::fprintf(stderr, "the installation failed: %s\n",
                         report ? "entries missing" : report.error().message().c_str());
            // Leaves the loop rather than the program, so the scratch root is still removed.
            status = 1;
            break;
        }
        // Megabytes of 10^6 bytes, packages only: 500 MB in 2 s is 250 MB/s.
        rates.push_back(static_cast<double>(kPackages * kPackageBytes) / 1e6 / seconds);
        // Outside the timed span; it frees the space before the next run.
        fs::remove_all(container);
    }
    // With an error code a failed clean-up does not throw, so the measurement is still reported.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (status != 0) {
        return status;
    }
    // A failed run has returned above, so there are three rates and index 1 is the median.
    std::sort(rates.begin(), rates.end());
    std::printf("bundle installation: %d packages of %zu bytes: %.1f MB/s median of 3\n", kPackages,
                kPackageBytes, rates[1]);
    return 0;
}
