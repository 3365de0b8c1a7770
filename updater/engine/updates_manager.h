// The update managers of film profiles and print media: a check compares the service's list
// with the kind's profile database and LUT folder and queues what must be downloaded; update
// downloads the queue and writes each profile's row as its file arrives.
#pragma once

#include "updater/engine/kind_updates_manager.h"

namespace morvanta::common::profile {

class UpdatesManager : public network::KindUpdatesManager<ProfileInfo, platform::ProfileStorage> {
public:
    static constexpr std::int64_t kTimeoutSeconds = 60;

protected:
    UpdatesManager(const Kind& kind, const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id);
};

} // namespace morvanta::common::profile

namespace morvanta::film {

class UpdatesManager : public common::profile::UpdatesManager {
public:
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id);
};

} // namespace morvanta::film

namespace morvanta::print {

class UpdatesManager : public common::profile::UpdatesManager {
public:
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id);
};

} // namespace morvanta::print
