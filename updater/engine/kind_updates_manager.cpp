/*
 * Turns the list a service offers into a queue of profiles to download, and each finished download
 * into a database row. check_updates signs in, fetches the list and passes it to compare_profiles,
 * which refills m_updates. update then reads that queue twice: once to build the download job, and
 * again from the job's callback to find the row to write. The overloads at the top cover what
 * differs between the kinds when a queue entry becomes a transferred record and back. The template
 * bodies live in this source, so a new kind needs its own instantiation at the end.
 */
#include "updater/engine/kind_updates_manager.h"

#include <cstdlib>
#include <map>

namespace morvanta::network {

namespace {

ProfileInfoProtocol queued(const common::profile::ProfileInfo& entry) {
    return protocol_of(entry);
}

// A camera entry already contains the protocol record, so the conversion copies just that part;
// the other kind has to build one.
ProfileInfoProtocol queued(const camera::ProfileInfo& entry) {
    return entry;
}

// Takes the downloaded item's fields into its queued row and stores the row.
Error write_row(platform::ProfileStorage* target, common::profile::ProfileInfo& entry,
                const ProfileInfoProtocol& item) {
    // The queue entry takes the new fields before the storage is looked at, so it changes even
    // when the row cannot be written.
    copy_common(item, entry);
    if (target == nullptr) {
        return Error(ErrorCode::failed, "No profile storage");
    }
    return target->update(entry, false);
}

Error write_row(platform::camera::ProfileStorage* target, camera::ProfileInfo& entry,
                const ProfileInfoProtocol& item) {
    // Assigns the protocol part alone; what the camera entry holds beyond it keeps the value that
    // came with the list.
    static_cast<ProfileInfoProtocol&>(entry) = item;
    if (target == nullptr) {
        return Error(ErrorCode::failed, "No camera profile storage");
    }
    return target->update(entry);
}

} // namespace

// The environment is read once, here; setting the variable later does not change a manager that
// already exists.
template <class Info, class Storage>
KindUpdatesManager<Info, Storage>::KindUpdatesManager(const Kind& kind, const std::string& url,
                                                      const std::string& container_id,
                                                      std::string_view key_text,
                                                      const std::string& client_name,
                                                      const std::string& second_container_id,
                                                      std::int64_t timeout_seconds)
    : ProfilesManager(url, container_id, key_text, client_name, second_container_id,
                      timeout_seconds)
    , m_kind(kind)
    , m_testMode(std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr) {}

// The base destructor stops the downloads too, but by then m_updates, which the row callback
// walks, would already be destroyed.
template <class Info, class Storage>
KindUpdatesManager<Info, Storage>::~KindUpdatesManager() {
    // The download callbacks reach the queue; they end before it goes.
    stop_downloads();
}

template <class Info, class Storage>
QFuture<std::vector<Info>> KindUpdatesManager<Info, Storage>::check_updates(bool check) {
    return HttpRpc::execute<std::vector<Info>>([this, check](QPromise<std::vector<Info>>& promise) {
        // result() rethrows a step's rejection, which rejects this future in turn.
        std::shared_ptr<Client> client = m_client->login(check).result();
        if (check) {
            client = client->set_user_info().result();
        }
        const std::vector<Info> list = m_kind.list(*client);
        promise.addResult(compare_profiles(list));
    });
}

template <class Info, class Storage>
std::vector<Info>
KindUpdatesManager<Info, Storage>::compare_profiles(const std::vector<Info>& list) {
    m_updates.clear();
    Storage* stored_profiles = m_kind.storage(user());
    // Works on a copy because take_offered may rewrite is_published, and the queued copy must
    // carry the rewritten flag into its row.
    for (Info copy : list) {
        // A still-photo editor has no use for a profile made for video only.
        if (!copy.is_photo_enabled) {
            continue;
        }
        // A failed lookup and an absent storage both count as "not stored", so a published profile
        // is queued in either case.
        const expected<Info> stored =
            stored_profiles
                ? stored_profiles->get_profile(copy.id, platform::ProfileStorage::kDbVersion)
                : unexpected(Error(ErrorCode::not_found));
        // Passed as a callable so that the package file is examined only for a profile that has a
        // row.
        const auto package_missing = [&] { return m_kind.package_missing(user(), copy.id); };
        if (take_offered(copy, stored, package_missing, m_testMode)) {
            m_updates.push_back(std::move(copy));
        }
    }
    return m_updates;
}

template <class Info, class Storage>
std::shared_ptr<ProfileDeferred>
KindUpdatesManager<Info, Storage>::update(ProfileDeferred::Callbacks callbacks) {
    std::vector<ProfileInfoProtocol> items;
    // Named here, on the caller's thread: the download thread calls none of the kind's
    // functions.
    std::map<std::string, std::string> files;
    for (const Info& entry : m_updates) {
        items.push_back(queued(entry));
        files.emplace(entry.id, m_kind.package_file(user(), entry.id));
    }
    Storage* target = m_kind.storage(user());
    return start_job(
        std::move(items), m_kind.folder(user()),
        [files = std::move(files)](const std::string& id) {
            const auto found = files.find(id);
            return found == files.end() ? std::string() : found->second;
        },
        [this, target](const ProfileInfoProtocol& item, bool& known) -> Error {
            // Looks the item up by id in the live queue, so m_updates must not be rebuilt while a
            // job runs. For an id that is not queued, known stays false and start_job reports
            // neither done nor error for it.
            for (Info& entry : m_updates) {
                if (entry.id != item.id) {
                    continue;
                }
                known = true;
                return write_row(target, entry, item);
            }
            return {};
        },
        std::move(callbacks));
}

template class KindUpdatesManager<common::profile::ProfileInfo, platform::ProfileStorage>;
template class KindUpdatesManager<camera::ProfileInfo, platform::camera::ProfileStorage>;

} // namespace morvanta::network
