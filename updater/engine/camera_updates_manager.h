// The update manager of camera profiles: a check first replaces the camera references in the
// camera database (rejected with the storage's failure, 604 on a read-only database, before
// the list is requested), then compares the service's camera list with it and the camera LUT
// folder; a row written by update also brings the publication of its vendor and model in step.
// The compare's rule is the film one, but outside test mode an unpublished row counts as not
// stored, and a profile that is not stored is taken only when published or in test mode.
#pragma once

#include "updater/engine/kind_updates_manager.h"

namespace morvanta::camera {

class UpdatesManager
    : public network::KindUpdatesManager<ProfileInfo, platform::camera::ProfileStorage> {
public:
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id, std::int64_t timeout_seconds);
};

} // namespace morvanta::camera
