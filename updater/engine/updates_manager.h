// The update managers of film profiles and print media: a check compares the service's list
// with the kind's profile database and LUT folder and queues what must be downloaded; update
// downloads the queue and writes each profile's row as its file arrives. Checks and downloads of
// one manager run one after the other (the queue is not locked); callbacks as ProfilesManager.
#pragma once

#include "updater/engine/profiles_manager.h"

#include <QFuture>

#include <vector>

namespace morvanta::common::profile {

class UpdatesManager : public network::ProfilesManager {
public:
    // MORVANTA_TEST_MODE_PROFILES present (whatever its value) puts the manager in test mode,
    // which also takes unpublished profiles.
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id, std::int64_t timeout_seconds);
    ~UpdatesManager() override;

    // Signs in (and reports the client when `check`), lists the kind's profiles and compares;
    // resolves with the queue or is rejected with the failing step's Error, the queue of the
    // last successful check then staying as it was.
    QFuture<std::vector<ProfileInfo>> check_updates(bool check = true);
    std::shared_ptr<network::ProfileDeferred>
    update(network::ProfileDeferred::Callbacks callbacks = {}) override;

    bool test_mode() const { return m_testMode; }
    const std::vector<ProfileInfo>& updates() const { return m_updates; }

    // The queue for this list: photo-enabled profiles that are not stored, whose file is not
    // readable, that are newer, or whose publication changed.
    std::vector<ProfileInfo> compare_profiles(const std::vector<ProfileInfo>& list);

protected:
    virtual QFuture<std::vector<ProfileInfo>> get_profile_list(network::Client& client) = 0;
    virtual platform::ProfileStorage* storage() = 0;
    // Relative to the container folder, beginning with a separator.
    virtual std::string lut_file_path(const std::string& id) = 0;
    virtual std::string luts_dir() = 0;

private:
    bool m_testMode;
    std::vector<ProfileInfo> m_updates;
};

} // namespace morvanta::common::profile

namespace morvanta::film {

class UpdatesManager : public common::profile::UpdatesManager {
public:
    static constexpr std::int64_t kTimeoutSeconds = 60;
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id)
        : common::profile::UpdatesManager(url, container_id, key_text, client_name,
                                          second_container_id, kTimeoutSeconds) {}

protected:
    QFuture<std::vector<common::profile::ProfileInfo>>
    get_profile_list(network::Client& client) override {
        return client.get_film_profile_list();
    }
    platform::ProfileStorage* storage() override { return user().film_storage(); }
    std::string lut_file_path(const std::string& id) override {
        return user().film_lut_file(id, true);
    }
    std::string luts_dir() override { return user().film_luts_dir(false); }
};

} // namespace morvanta::film

namespace morvanta::print {

class UpdatesManager : public common::profile::UpdatesManager {
public:
    static constexpr std::int64_t kTimeoutSeconds = 60;
    UpdatesManager(const std::string& url, const std::string& container_id,
                   std::string_view key_text, const std::string& client_name,
                   const std::string& second_container_id)
        : common::profile::UpdatesManager(url, container_id, key_text, client_name,
                                          second_container_id, kTimeoutSeconds) {}

protected:
    QFuture<std::vector<common::profile::ProfileInfo>>
    get_profile_list(network::Client& client) override {
        return client.get_print_profile_list();
    }
    platform::ProfileStorage* storage() override { return user().print_storage(); }
    std::string lut_file_path(const std::string& id) override {
        return user().print_lut_file(id, true);
    }
    std::string luts_dir() override { return user().print_luts_dir(false); }
};

} // namespace morvanta::print
