// The update manager of camera profiles: a check first replaces the camera references in the
// camera database, then compares the service's camera list with it and the camera LUT folder;
// update downloads the queue and writes each profile's row, which also brings the publication of
// its vendor and model in step. As the film manager otherwise.
#pragma once

#include "updater/engine/profiles_manager.h"

#include <QFuture>

#include <vector>

namespace morvanta::camera {

class UpdatesManager : public network::ProfilesManager {
public:
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id, std::int64_t timeout_seconds);
    ~UpdatesManager() override;

    // Rejected with the references' storage failure (604 on a read-only database) before the
    // list is requested.
    QFuture<std::vector<ProfileInfo>> check_updates(bool check = true);
    std::shared_ptr<network::ProfileDeferred>
    update(network::ProfileDeferred::Callbacks callbacks = {}) override;

    bool test_mode() const { return m_testMode; }
    const std::vector<ProfileInfo>& updates() const { return m_updates; }

    // As the film compare, except that a profile that is not stored (outside test mode an
    // unpublished row counts as not stored) is taken only when published or in test mode.
    std::vector<ProfileInfo> compare_profiles(const std::vector<ProfileInfo>& list);

private:
    bool m_testMode;
    std::vector<ProfileInfo> m_updates;
};

} // namespace morvanta::camera
