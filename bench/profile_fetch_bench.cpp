// Times the profile downloads of the film update manager from the local profile service over
// HTTPS on this machine (200 packages of 2 MB, median of 3 runs, each into a fresh container;
// each package is loaded before it is kept, as the updater does), the same files fetched with
// plain libcurl one after the other into files (the transfer alone), and the compare of a
// 2,000-entry list against a 2,000-row film database (median of 5).
#include "gpu/kernels/profile_key.h"
#include "tools/profile_service/profile_service.h"
#include "updater/engine/package_check.h"
#include "updater/engine/updates_manager.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Both sides of the measurement use this count: the service is told to generate this many
// packages, and a run passes only when as many are queued and reported done. At 2,000,000 bytes
// each, one run moves 400 MB.
constexpr int kPackages = 200;
constexpr std::size_t kPackageBytes = 2 * 1000 * 1000;
constexpr int kListed = 2000;
constexpr const char* kKeyText =
    "4WzNfE8hKq2PbTgV7yRcXdLmS3aJ9uHnZk6oQe1BrYtGvCwMpDxF5sUjAiE2LhN8qKoP7mRzVbXcTdWgYf3SaJu9HnkQe";

double seconds(clock_type::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes its own copy to sort, so the caller's run order stays. The middle element is exact for odd
// counts: index 1 of 3, index 2 of 5. An empty vector has no element to return, so callers must
// have at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<morvanta::film::UpdatesManager>
make_manager(const std::string& url, const std::string& container, const std::string& ca) {
    auto manager = std::make_unique<morvanta::film::UpdatesManager>(url, container, kKeyText,
                                                                    "StockUpdater", "");
    manager->set_ca_file(ca);
    // The key is computed once, when the closure is made, and each package check reuses it, so
    // that work is not repeated per file.
    manager->set_package_check([key = morvanta::profile_key()](const std::string& path) {
        return morvanta::network::mlut_refusal(path, key);
    });
    return manager;
}

// One whole download of the queue; false when a file failed.
bool download(morvanta::film::UpdatesManager& manager, double& elapsed) {
    // The callbacks capture these locals by reference, so the function must not return before the
    // complete callback has run; the wait below ensures that.
    std::mutex mutex;
    std::condition_variable finished;
    bool complete = false;
    int done = 0;
    int errors = 0;
    morvanta::network::ProfileDeferred::Callbacks callbacks;
    callbacks.done = [&](const morvanta::network::ProfileInfoProtocol&) { ++done; };
    callbacks.error = [&](const morvanta::Error& error) {
        ++errors;
        std::fprintf(stderr, "download error %d: %s\n", error.code.value(),
                     error.message().c_str());
    };
    callbacks.complete = [&] {
        const std::lock_guard lock(mutex);
        complete = true;
        // Notified with the lock still held: the waiting thread cannot return and destroy the
        // condition variable while this call is using it.
        finished.notify_all();
    };
    const auto start = clock_type::now();
    manager.update(callbacks);
    std::unique_lock lock(mutex);
    // The predicate covers a completion that comes before the wait starts: the flag is already set
    // and the wait returns at once.
    finished.wait(lock, [&] { return complete; });
    elapsed = seconds(clock_type::now() - start);
    // Counting successes as well as errors catches a file that reported neither.
    return errors == 0 && done == kPackages;
}

std::size_t write_to(char* data, std::size_t size, std::size_t count, void* file) {
    // fwrite returns whole items, so multiplying by the item size gives the bytes libcurl expects
    // back. A short write gives a smaller number, which makes libcurl abort the transfer.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// The listed files fetched with one plain easy handle into `folder`; MB/s, or 0 on a failure.
double plain_curl(const std::vector<morvanta::common::profile::ProfileInfo>& listed,
                  const std::string& ca, const fs::path& folder) {
    fs::create_directories(folder);
    // One handle serves the whole list, which lets libcurl keep its connection open between files
    // instead of making a new TLS handshake for each.
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_to);
    // Without this an HTTP error page would be stored as a successful download and counted in the
    // rate.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    double bytes = 0;
    bool failed = false;
    const auto start = clock_type::now();
    for (std::size_t i = 0; i < listed.size() && !failed; ++i) {
        std::FILE* file = std::fopen((folder / std::to_string(i)).c_str(), "wb");
        curl_easy_setopt(handle, CURLOPT_URL, listed[i].url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        // The null test comes first, so no transfer starts without an open file; the loop then
        // ends at this failure.
        failed = file == nullptr || curl_easy_perform(handle) != CURLE_OK;
        if (file != nullptr) {
            // The file was opened empty, so its position after the transfer is the number of bytes
            // written.
            bytes += static_cast<double>(std::ftell(file));
            std::fclose(file);
        }
    }
    const double elapsed = seconds(clock_type::now() - start);
    curl_easy_cleanup(handle);
    return failed ? 0 : bytes / 1e6 / elapsed;
}

} // namespace

int main() {
    const fs::path root = fs::temp_directory_path() /
                          ("bench-profile-fetch-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "catalogue" / "files");
    // The temporary stream closes at the end of the statement, so the catalogue is complete on
    // disk before the service starts. Its lists are empty: the packages come from the generated
    // count and size below.
    std::ofstream(root / "catalogue" / "catalogue.json")
        << R"({"film": [], "print": [], "camera": [], "camera_references": {}})";
    setenv("MORVANTA_USER_LOCAL", (root / "data").c_str(), 1);
    unsetenv("error_string");
    unsetenv("MORVANTA_TEST_MODE_PROFILES");

    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = (root / "catalogue").string();
    options.generated_count = kPackages;
    options.generated_size = kPackageBytes;
    morvanta::tools::ProfileService service(options);
    service.start();
    const std::string ca = (root / "ca.pem").string();
    service.write_authority(ca);

    int status = 0;
    std::vector<double> rates;
    std::vector<double> plain;
    for (int run = 0; run < 3 && status == 0; ++run) {
        // The run number in the container name gives each run an empty container, so the packages
        // of an earlier run cannot shorten the queue.
        auto manager = make_manager(service.rpc_url(), "bench.fetch." + std::to_string(run), ca);
        const auto queued = manager->check_updates().result();
        plain.push_back(plain_curl(queued, ca, root / ("plain-" + std::to_string(run))));
        // Removed outside both timed spans, so that the 400 MB copies of three runs do not pile
        // up.
        fs::remove_all(root / ("plain-" + std::to_string(run)));
        double elapsed = 0;
        // The size is tested first, so a short queue fails the run without starting a download.
        if (queued.size() != static_cast<std::size_t>(kPackages) || !download(*manager, elapsed)) {
            std::fprintf(stderr, "run %d: the downloads did not all succeed\n", run);
            status = 1;
            break;
        }
        // Uses the nominal size: 400 MB in 4 s gives 100 MB/s. The plain rate counts the bytes
        // found in its files instead.
        rates.push_back(kPackages * static_cast<double>(kPackageBytes) / 1e6 / elapsed);
    }

    std::vector<double> compares;
    if (status == 0) {
        auto manager = make_manager(service.rpc_url(), "bench.compare", ca);
        auto& user = manager->user();
        fs::create_directories(user.film_luts_dir(false));
        std::vector<morvanta::common::profile::ProfileInfo> list;
        for (int i = 0; i < kListed; ++i) {
            morvanta::common::profile::ProfileInfo record;
            record.id = "listed-" + std::to_string(i);
            record.caption = "Listed " + std::to_string(i);
            // The row is stored at revision 2 before the listed copy is raised: entry 0 is listed
            // at 2 and skipped, entry 1 at 3 and queued.
            record.revision = 2;
            record.is_published = true;
            record.expand_mode = 0;
            record.local_path = user.film_lut_file(record.id, true);
            (void)user.film_storage()->update(record, true);
            std::ofstream(user.film_lut_file(record.id, false)) << "package";
            // Every other one listed newer: half are queued, half skipped.
            record.revision += i % 2;
            list.push_back(record);
        }
        for (int i = 0; i < 5; ++i) {
            const auto start = clock_type::now();
            const auto queued = manager->compare_profiles(list);
            compares.push_back(seconds(clock_type::now() - start) * 1000.0);
            // Checked after the time is taken. The odd indexes below 2000 number 1000, so another
            // count means the compare did different work from what the timing claims.
            if (queued.size() != static_cast<std::size_t>(kListed / 2)) {
                std::fprintf(stderr, "the compare queued %zu\n", queued.size());
                status = 1;
            }
        }
    }
    service.stop();
    std::error_code ignored;
    // The error code overload does not throw, so a failed clean-up leaves the result unchanged.
    fs::remove_all(root, ignored);
    // Returning only here lets failed runs clean up too, and keeps the medians below from being
    // taken over missing values.
    if (status != 0) {
        return status;
    }
    std::printf("profile downloads: %d packages of %zu bytes over HTTPS: %.1f MB/s median of 3\n",
                kPackages, kPackageBytes, median(rates));
    std::printf("plain libcurl on the same files, one after the other: %.1f MB/s median of 3\n",
                median(plain));
    std::printf("compare of %d listed profiles with %d stored rows: %.1f ms median of 5\n", kListed,
                kListed, median(compares));
    return 0;
}
