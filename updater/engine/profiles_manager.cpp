/*
 * Owns the service client and the fetcher, and keeps each download job's holder registered until
 * the job completes. start_job puts the holder in m_pending, wraps the caller's callbacks and
 * hands the job to the fetcher, after which control returns through the wrappers. m_lock guards
 * m_pending and also keeps row writes, done reports and error reports from overlapping.
 */
#include "updater/engine/profiles_manager.h"

namespace morvanta::network {

ProfilesManager::ProfilesManager(const std::string& url, const std::string& container_id,
                                 std::string_view key_text, const std::string& client_name,
                                 const std::string& second_container_id,
                                 std::int64_t timeout_seconds)
    : m_client(Client::create(url, container_id, key_text, client_name, second_container_id,
                              timeout_seconds))
    , m_fetcher(std::make_shared<Fetcher>(container_id, second_container_id, timeout_seconds)) {}

// The job callbacks use m_lock and m_pending, so the downloads must end before these members go.
ProfilesManager::~ProfilesManager() {
    stop_downloads();
}

void ProfilesManager::set_ca_file(const std::string& path) {
    m_client->container().set_ca_file(path);
    m_fetcher->set_ca_file(path);
}

void ProfilesManager::cancel() {
    m_client->container().cancel();
    m_fetcher->cancel();
}

// Cancelling first keeps the wait from lasting as long as the downloads would. Do not call this
// with m_lock held: a callback blocked on that lock would keep the wait from ending.
void ProfilesManager::stop_downloads() {
    m_fetcher->cancel();
    m_fetcher->wait();
}

std::size_t ProfilesManager::pending() const {
    const std::lock_guard lock(m_lock);
    return m_pending.size();
}

std::shared_ptr<ProfileDeferred> ProfilesManager::start_job(std::vector<ProfileInfoProtocol> items,
                                                            std::string folder,
                                                            Fetcher::FileFunction file,
                                                            RowWrite write,
                                                            ProfileDeferred::Callbacks callbacks) {
    auto deferred = std::make_shared<ProfileDeferred>(std::move(callbacks));
    {
        // Registered before the fetch starts, so a job that completes at once still finds its
        // entry to erase.
        const std::lock_guard lock(m_lock);
        m_pending.insert(deferred);
    }
    // The job's callbacks hold the holder, never the manager's kind operations: the manager
    // stops its downloads before any of what they reach goes.
    ProfileDeferred::Callbacks forward{
        [this, deferred, write = std::move(write)](const ProfileInfoProtocol& item) {
            // Held across both the write and the report. The mutex is not recursive, so a done or
            // error callback that calls pending() would block forever.
            const std::lock_guard lock(m_lock);
            bool known = false;
            const Error written = write(item, known);
            if (!known) {
                return;
            }
            if (written.code) {
                // A row the storage refused is no stored profile.
                deferred->notify_error(written);
                return;
            }
            deferred->notify_done(item);
        },
        [deferred](const ProfileInfoProtocol& item) { deferred->notify_begin(item); },
        [deferred](std::uint64_t total, std::uint64_t written, std::uint64_t files,
                   std::uint64_t done) { deferred->notify_progress(total, written, files, done); },
        [this, deferred](const Error& error) {
            const std::lock_guard lock(m_lock);
            deferred->notify_error(error);
        },
        [this, deferred] {
            // Reported before the lock is taken, so the complete callback may call pending(),
            // which still counts this job.
            deferred->notify_complete();
            const std::lock_guard lock(m_lock);
            m_pending.erase(deferred);
        },
    };
    m_fetcher->fetch(
        std::make_shared<const std::vector<ProfileInfoProtocol>>(std::move(items)),
        [folder = std::move(folder)] { return folder; }, std::move(file), std::move(forward));
    return deferred;
}

} // namespace morvanta::network
