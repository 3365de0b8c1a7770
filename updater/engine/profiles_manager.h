// The base of the update managers: the service client, the fetcher of the manager's downloads,
// the lock its download callbacks take and the download jobs that have not completed. A job's
// callbacks run on its download thread, done and error under the manager's lock (the storage's
// own lock is taken inside it, never the other way round), so they must not call back into it.
#pragma once

#include "updater/engine/client.h"
#include "updater/engine/deferred.h"
#include "updater/engine/fetcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::network {

class ProfilesManager {
public:
    // Throws what Client::create and the fetcher's user container throw.
    ProfilesManager(const std::string& url, const std::string& container_id,
                    std::string_view key_text, const std::string& client_name,
                    const std::string& second_container_id, std::int64_t timeout_seconds);
    virtual ~ProfilesManager();

    ProfilesManager(const ProfilesManager&) = delete;
    ProfilesManager& operator=(const ProfilesManager&) = delete;

    // Downloads the profiles the last check queued and records each one as its file arrives.
    // The callbacks are in place before the download starts; the returned holder stays
    // registered until the job completes.
    virtual std::shared_ptr<ProfileDeferred> update(ProfileDeferred::Callbacks callbacks) = 0;

    const std::shared_ptr<Client>& client() const { return m_client; }
    platform::User& user() { return m_client->user(); }
    Fetcher& fetcher() { return *m_fetcher; }

    // The only authority the service's and the downloads' certificates may chain to.
    void set_ca_file(const std::string& path);
    // The largest reply body a service request reads.
    void set_reply_limit(std::size_t bytes) { m_client->container().set_reply_limit(bytes); }
    // What a downloaded package must pass, loaded where it was downloaded, before it replaces
    // the stored one.
    void set_package_check(Fetcher::PackageCheck check) {
        m_fetcher->set_package_check(std::move(check));
    }
    // Ends the service exchange and the downloads in flight without waiting (a quit): no later
    // request or job of this manager reaches the service.
    void cancel();
    // Cancels the running downloads and waits for their threads (a quit): no later job of this
    // manager downloads anything.
    void stop_downloads();
    // Jobs whose completion has not been reported yet.
    std::size_t pending() const;

protected:
    // Writes the row of a downloaded item; an Error is reported in place of the done callback.
    using RowWrite = std::function<Error(const ProfileInfoProtocol& item, bool& known)>;

    // Starts the job and wires its callbacks to a new holder: progress and begin pass through,
    // done writes the row first, error and done run under the lock, complete unregisters.
    std::shared_ptr<ProfileDeferred> start_job(std::vector<ProfileInfoProtocol> items,
                                               std::string folder, Fetcher::FileFunction file,
                                               RowWrite write,
                                               ProfileDeferred::Callbacks callbacks);

    std::shared_ptr<Client> m_client;
    std::shared_ptr<Fetcher> m_fetcher;
    mutable std::mutex m_lock;
    std::set<std::shared_ptr<ProfileDeferred>> m_pending;
};

// Whether an offered profile is to be downloaded, by the rule every kind follows; `offered` gets
// the publication it is then stored with. Without a stored row it is taken when published (any
// in test mode, stored as published); with one, when its package is missing (`package_missing`
// is asked only then), a newer revision or another publication is offered, or, in test mode,
// when the stored row is unpublished.
template <class Offered, class Stored, class PackageMissing>
bool take_offered(Offered& offered, const expected<Stored>& stored,
                  PackageMissing&& package_missing, bool test_mode) {
    if (!stored) {
        // Unpublished profiles are for test runs only.
        if (offered.is_published || test_mode) {
            offered.is_published = true;
            return true;
        }
        return false;
    }
    if (package_missing()) {
        return true;
    }
    if (stored->revision < offered.revision || stored->is_published != offered.is_published) {
        offered.is_published = offered.is_published || test_mode;
        return true;
    }
    if (!stored->is_published && test_mode) {
        offered.is_published = true;
        return true;
    }
    return false;
}

} // namespace morvanta::network
