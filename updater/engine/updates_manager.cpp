#include "updater/engine/updates_manager.h"

#include "core/states/log_sink.h"
#include "platform/utils.h"

#include <cstdlib>
#include <map>

namespace morvanta::common::profile {

namespace {

constexpr const char* kTag = "[Updater]";

bool profile_test_mode() {
    return std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr;
}

} // namespace

UpdatesManager::UpdatesManager(const std::string& url, const std::string& container_id,
                               std::string_view key_text, const std::string& client_name,
                               const std::string& second_container_id, std::int64_t timeout_seconds)
    : network::ProfilesManager(url, container_id, key_text, client_name, second_container_id,
                               timeout_seconds)
    , m_testMode(profile_test_mode()) {
    log_line(LogLevel::debug, kTag,
             std::string(" *** Test mode is: ") + (m_testMode ? "ON" : "OFF"));
}

UpdatesManager::~UpdatesManager() {
    // The download callbacks reach the queue; they end before it goes.
    stop_downloads();
}

QFuture<std::vector<ProfileInfo>> UpdatesManager::check_updates(bool check) {
    return network::HttpRpc::execute<std::vector<ProfileInfo>>(
        [this, check](QPromise<std::vector<ProfileInfo>>& promise) {
            // result() rethrows a step's rejection, which rejects this future in turn.
            std::shared_ptr<network::Client> client = m_client->login(check).result();
            if (check) {
                client = client->set_user_info().result();
            }
            const std::vector<ProfileInfo> list = get_profile_list(*client).result();
            promise.addResult(compare_profiles(list));
        });
}

std::vector<ProfileInfo> UpdatesManager::compare_profiles(const std::vector<ProfileInfo>& list) {
    m_updates.clear();
    platform::ProfileStorage* stored_profiles = storage();
    for (ProfileInfo copy : list) {
        // A still-photo editor has no use for a profile made for video only.
        if (!copy.is_photo_enabled) {
            continue;
        }
        const expected<ProfileInfo> stored =
            stored_profiles
                ? stored_profiles->get_profile(copy.id, platform::ProfileStorage::kDbVersion)
                : unexpected(Error(ErrorCode::not_found));
        const auto package_missing = [&] {
            const std::string path = user().container_dir() + "/" + lut_file_path(copy.id);
            const Error readable = utils::check_access(path, 4);
            log_line(LogLevel::debug, kTag,
                     "UpdatesManager profile: " + path + " error: " + readable.message());
            return static_cast<bool>(readable.code);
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
    // Named here, on the caller's thread: the download thread calls none of the kind's
    // operations.
    std::map<std::string, std::string> files;
    for (const ProfileInfo& entry : m_updates) {
        items.push_back(network::protocol_of(entry));
        files.emplace(entry.id, lut_file_path(entry.id));
    }
    platform::ProfileStorage* target = storage();
    return start_job(
        std::move(items), luts_dir(),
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
                network::copy_common(item, entry);
                if (target == nullptr) {
                    return Error(ErrorCode::failed, "No profile storage");
                }
                return target->update(entry, false);
            }
            return {};
        },
        std::move(callbacks));
}

} // namespace morvanta::common::profile
