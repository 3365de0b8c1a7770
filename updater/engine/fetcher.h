// Per-file downloads of LUT packages into the user container: one job per list, one GET per
// file on one transfer handle, on a thread the fetcher owns. A file reaches its destination only
// whole and proved: the body goes to a temporary file beside it (never longer than the listed
// size), the package check loads it there, and only then is it renamed over the old one, so a
// failed, cancelled or broken download leaves the old file as it was. Failures name the profile.
// The job's callbacks are handed to fetch and run on the job's thread; destroying the fetcher
// cancels its jobs and waits for their threads.
#pragma once

#include "platform/service_records.h"
#include "platform/user.h"
#include "updater/engine/deferred.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvanta::network {

using ProfileDeferred = Deferred<ProfileInfoProtocol>;

// One running job: its callbacks and counters. The counters belong to the job's thread.
class DeferredFetcher : public ProfileDeferred {
public:
    DeferredFetcher(std::int32_t id, std::uint64_t total, std::uint64_t count, Callbacks callbacks)
        : ProfileDeferred(std::move(callbacks))
        , job_id(id)
        , total_bytes(total)
        , file_count(count) {}

    const std::int32_t job_id;
    const std::uint64_t total_bytes;
    const std::uint64_t file_count;
    std::uint64_t files_done = 0;
    // Over the whole job, never reset: the progress of the job, also counting rejected bodies.
    std::uint64_t bytes_written = 0;
    // Of the file in transfer, reset for each file: what its announced length is checked with.
    std::uint64_t file_bytes = 0;
    std::FILE* out_file = nullptr;
};

class Fetcher {
public:
    using Items = std::shared_ptr<const std::vector<ProfileInfoProtocol>>;
    // The absolute folder of the kind's files.
    using FolderFunction = std::function<std::string()>;
    // The file of a profile id relative to the container folder, beginning with a separator.
    using FileFunction = std::function<std::string(const std::string&)>;
    // Loads a downloaded package from where it lies; empty when it loads, else why not.
    using PackageCheck = std::function<std::string(const std::string& path)>;

    // Throws what platform::User throws for a bad container id.
    Fetcher(const std::string& container_id, const std::string& second_container_id,
            std::int64_t timeout_seconds);
    ~Fetcher();

    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // Starts a job over the items; the callbacks are in place before its thread starts. Returns
    // at once. A thread that cannot be started is reported through the callbacks (400 with the
    // system's text, then complete) and the job is not kept.
    std::shared_ptr<DeferredFetcher> fetch(Items items, FolderFunction folder, FileFunction file,
                                           ProfileDeferred::Callbacks callbacks);

    // Aborts every running transfer and lets no job start another; their partial files go.
    void cancel();
    // Waits until every job's thread has ended.
    void wait();
    // Jobs that have not completed.
    std::size_t running() const;

    // The only authority the servers' certificates may chain to (tests, the local service).
    void set_ca_file(std::string path);
    // What every downloaded file must pass before it replaces anything.
    void set_package_check(PackageCheck check);

    platform::User& user() { return m_user; }
    std::int64_t timeout() const { return m_timeout; }

    // Escapes an address for the request line: letters, digits and ! & ' ( ) * - . / : = ? _ ~
    // stay, a space becomes '+', every other byte %xx; an escape already there ('%' and two hex
    // digits) is kept, not escaped again.
    static std::string url_encode(std::string_view url);

    // Removes the temporaries an earlier run that was killed left in `folder` (names a download
    // gives them: "<file>.part-" and 12 hex digits); returns how many went.
    static int remove_stale_temporaries(const std::string& folder);

private:
    void work(const std::shared_ptr<DeferredFetcher>& job, const Items& items,
              const FolderFunction& folder, const FileFunction& file);
    void download(void* handle, DeferredFetcher& job, ProfileInfoProtocol item,
                  const FolderFunction& folder, const FileFunction& file,
                  const std::string& ca_file, const PackageCheck& check);
    void reap();

    platform::User m_user;
    const std::int64_t m_timeout;
    std::atomic<std::int32_t> m_nextJobId{0};
    std::atomic<bool> m_cancelled{false};

    mutable std::mutex m_lock;
    std::map<std::int32_t, std::shared_ptr<DeferredFetcher>> m_jobs;
    std::map<std::int32_t, std::thread> m_threads;
    std::vector<std::int32_t> m_ended;
    std::string m_caFile;
    PackageCheck m_packageCheck;
};

// "<caption>: <cause>", the caption falling back to the id: how a profile's failure is told.
std::string profile_failure(const ProfileInfoProtocol& item, const std::string& cause);

// The address without its query and fragment: a signature is never shown or logged.
std::string address_without_query(std::string_view url);

} // namespace morvanta::network
