#include "updater/engine/camera_updates_manager.h"

#include "platform/utils.h"

#include <cstdlib>
#include <map>

namespace morvanta::camera {

UpdatesManager::UpdatesManager(const std::string& url, const std::string& container_id,
                               std::string_view key_text, const std::string& client_name,
                               const std::string& second_container_id, std::int64_t timeout_seconds)
    : network::ProfilesManager(url, container_id, key_text, client_name, second_container_id,
                               timeout_seconds)
    , m_testMode(std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr) {}

UpdatesManager::~UpdatesManager() {
    stop_downloads();
}

QFuture<std::vector<ProfileInfo>> UpdatesManager::check_updates(bool check) {
    return network::HttpRpc::execute<std::vector<ProfileInfo>>(
        [this, check](QPromise<std::vector<ProfileInfo>>& promise) {
            std::shared_ptr<network::Client> client = m_client->login(check).result();
            if (check) {
                client = client->set_user_info().result();
            }
            const References references = client->get_camera_references().result();
            platform::camera::ProfileStorage* storage = user().camera_storage();
            const Error stored = storage ? storage->set_references(references)
                                         : Error(ErrorCode::failed, "No camera profile storage");
            if (stored.code) {
                return network::reject(promise, stored);
            }
            const std::vector<ProfileInfo> list = client->get_camera_profile_list().result();
            promise.addResult(compare_profiles(list));
        });
}

std::vector<ProfileInfo> UpdatesManager::compare_profiles(const std::vector<ProfileInfo>& list) {
    m_updates.clear();
    platform::camera::ProfileStorage* storage = user().camera_storage();
    for (ProfileInfo copy : list) {
        // A still-photo editor has no use for a profile made for video only.
        if (!copy.is_photo_enabled) {
            continue;
        }
        const expected<ProfileInfo> stored =
            storage ? storage->get_profile(copy.id, platform::ProfileStorage::kDbVersion)
                    : unexpected(Error(ErrorCode::not_found));
        const auto package_missing = [&] {
            return static_cast<bool>(
                utils::check_access(user().camera_lut_file(copy.id, false), 4).code);
        };
        if (network::take_offered(copy, stored, package_missing, m_testMode)) {
            m_updates.push_back(std::move(copy));
        }
    }
    return m_updates;
}

std::shared_ptr<network::ProfileDeferred>
UpdatesManager::update(network::ProfileDeferred::Callbacks callbacks) {
    std::vector<network::ProfileInfoProtocol> items;
    std::map<std::string, std::string> files;
    for (const ProfileInfo& entry : m_updates) {
        items.push_back(entry);
        files.emplace(entry.id, user().camera_lut_file(entry.id, true));
    }
    platform::camera::ProfileStorage* target = user().camera_storage();
    return start_job(
        std::move(items), user().camera_luts_dir(false),
        [files = std::move(files)](const std::string& id) {
            const auto found = files.find(id);
            return found == files.end() ? std::string() : found->second;
        },
        [this, target](const network::ProfileInfoProtocol& item, bool& known) -> Error {
            for (ProfileInfo& entry : m_updates) {
                if (entry.id != item.id) {
                    continue;
                }
                known = true;
                static_cast<network::ProfileInfoProtocol&>(entry) = item;
                if (target == nullptr) {
                    return Error(ErrorCode::failed, "No camera profile storage");
                }
                return target->update(entry);
            }
            return {};
        },
        std::move(callbacks));
}

} // namespace morvanta::camera
