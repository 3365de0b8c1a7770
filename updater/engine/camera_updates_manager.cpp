#include "updater/engine/camera_updates_manager.h"

#include "platform/utils.h"
#include "updater/engine/service_error.h"

namespace morvanta::camera {

namespace {

std::vector<ProfileInfo> list_cameras(network::Client& client) {
    const References references = client.get_camera_references().result();
    platform::camera::ProfileStorage* storage = client.user().camera_storage();
    const Error stored = storage ? storage->set_references(references)
                                 : Error(ErrorCode::failed, "No camera profile storage");
    if (stored.code) {
        throw network::ServiceError(stored);
    }
    return client.get_camera_profile_list().result();
}

const UpdatesManager::Kind kCamera{
    list_cameras,
    [](const platform::User& user) { return user.camera_storage(); },
    [](const platform::User& user, const std::string& id) {
        return user.camera_lut_file(id, true);
    },
    [](const platform::User& user) { return user.camera_luts_dir(false); },
    [](const platform::User& user, const std::string& id) {
        return static_cast<bool>(utils::check_access(user.camera_lut_file(id, false), 4).code);
    },
};

} // namespace

UpdatesManager::UpdatesManager(const std::string& url, const std::string& container_id,
                               std::string_view key_text, const std::string& client_name,
                               const std::string& second_container_id, std::int64_t timeout_seconds)
    : network::KindUpdatesManager<ProfileInfo, platform::camera::ProfileStorage>(
          kCamera, url, container_id, key_text, client_name, second_container_id, timeout_seconds) {
}

} // namespace morvanta::camera
