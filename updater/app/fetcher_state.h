// The state that drives an update run, owned by the program's main: the subjects through which
// the steps talk to each other and to the windows, the three update managers and the lists the
// last checks found. A request record on `action` starts a step; the step ends with a finished
// or failed record and, where the chain goes on, the next request. The action and container
// handlers run one at a time on the state's own worker thread; download callbacks emit from
// their threads.
#pragma once

#include "core/rx/disposable.h"
#include "core/rx/subject.h"
#include "core/states/error.h"
#include "platform/service_records.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvanta::film {
class UpdatesManager;
}
namespace morvanta::print {
class UpdatesManager;
}
namespace morvanta::camera {
class UpdatesManager;
}
namespace morvanta::network {
class ProfilesManager;
}
namespace morvanta::platform {
class RestClient;
}
namespace morvanta::common::profile {
class BundleUpdatesManager;
}

namespace morvanta {

enum fetcher_mask_mode : std::uint32_t {
    fetcher_mask_films = 1,
    fetcher_mask_prints = 2,
    fetcher_mask_cameras = 4,
    fetcher_mask_all = 7,
};

} // namespace morvanta

namespace morvanta::platform::fetcher {

// The signed-in user container a run works in.
struct ContainerRecord {
    std::string container_id;
    std::string second_container_id;
};

// What every update manager is built with.
struct ServiceSettings {
    std::string url;
    std::string key_text;
    std::string client_name;
    // The only authority the service may chain to; empty: the system's.
    std::string ca_file;
    std::int64_t timeout_seconds = 60;
    // Key material of the package readers.
    std::vector<std::uint8_t> package_key;
    // The largest profile bundle entry, and bundle, that the bundle path installs.
    std::uint64_t bundle_entry_bytes = 2ull << 30;
    std::uint64_t bundle_total_bytes = 8ull << 30;
    // The largest bundle download, and the most entries a bundle may list.
    std::uint64_t bundle_download_bytes = 8ull << 30;
    std::uint64_t bundle_entry_count = 100000;
    // The largest reply of the profile service that is read.
    std::uint64_t reply_bytes = 8u << 20;
};

class state {
public:
    enum : std::int32_t { request = 1, finished = 2, failed = 3 };
    enum : std::int32_t {
        kind_login = 1,
        kind_check_films = 2,
        kind_check_prints = 3,
        kind_check_cameras = 4,
        kind_fetch_films = 5,
        kind_fetch_prints = 6,
        kind_fetch_cameras = 7,
        kind_verify_films = 8,
        kind_verify_prints = 9,
        kind_verify_cameras = 10,
        kind_bundle = 11,
    };
    // The sign-in failure that is not shown.
    static constexpr int kSilentLoginCode = -40001;

    struct error_t {
        std::string title;
        Error error;
    };
    struct action_t {
        std::int32_t type = 0;
        std::int32_t kind = 0;
        std::uint64_t value = 0;
        bool operator==(const action_t&) const = default;
    };
    struct progress_t {
        std::uint64_t value = 0;
        bool operator==(const progress_t&) const = default;
    };
    struct profile_info_t {
        std::int32_t status = 0;
        std::string id;
        std::string caption;
        bool operator==(const profile_info_t&) const = default;
    };

    explicit state(ServiceSettings settings);
    ~state();
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    rx::PublishSubject<error_t> error;
    rx::PublishSubject<action_t> action;
    rx::PublishSubject<progress_t> films_progress;
    rx::PublishSubject<progress_t> prints_progress;
    rx::PublishSubject<progress_t> cameras_progress;
    rx::PublishSubject<progress_t> bundle_progress;
    rx::PublishSubject<profile_info_t> films_profile;
    rx::PublishSubject<profile_info_t> prints_profile;
    rx::PublishSubject<profile_info_t> cameras_profile;

    void dispatch(std::int32_t kind, std::uint64_t value = 0);
    void report_error(error_t record);

    // Sets the test mode and subscribes to the action subject, then to the containers; returns
    // at once. Once only.
    void run(fetcher_mask_mode mask, rx::Observable<ContainerRecord> containers);

    // Stops the run: no further record is handled, the downloads are cancelled and their threads
    // joined, the worker is finished. Idempotent; the destructor calls it.
    void stop();
    // stop(), then ends the Qt event loop: status 1 when any failure was reported, else 0.
    void quit();
    // Whether the run has reported a failure.
    bool any_failure() const { return m_failed.load(); }

    bool test_mode() const { return m_testMode.load(); }
    // The thread the action and container handlers run on.
    QObject* worker() const { return m_worker.get(); }

private:
    void on_container(const ContainerRecord& record);
    void on_action(const action_t& record, fetcher_mask_mode mask);
    // The bundle path (bundle_path.cpp).
    void download_profiles_bundle();
    void stop_bundle();

    void login();
    void check_update_films();
    void check_update_prints();
    void check_update_cameras();
    void fetch_films();
    void fetch_prints();
    void fetch_cameras();
    void verify_film_files();
    void verify_print_files();
    void verify_camera_files();
    // One kind's download and verification steps (the kind named by its fetch or verify step).
    void fetch(std::int32_t kind, const std::shared_ptr<network::ProfilesManager>& manager,
               bool nothing_to_fetch);
    void verify(std::int32_t kind, const std::shared_ptr<network::ProfilesManager>& manager);

    void emit_action(std::int32_t type, std::int32_t kind, std::uint64_t value = 0);

    ServiceSettings m_settings;
    std::atomic<bool> m_testMode{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_failed{false};

    // Written and read on the worker only (the download callbacks hold their own references).
    std::shared_ptr<::morvanta::film::UpdatesManager> m_filmManager;
    std::shared_ptr<::morvanta::print::UpdatesManager> m_printManager;
    std::shared_ptr<::morvanta::camera::UpdatesManager> m_cameraManager;
    std::vector<common::profile::ProfileInfo> m_filmUpdates;
    std::vector<common::profile::ProfileInfo> m_printUpdates;
    std::vector<::morvanta::camera::ProfileInfo> m_cameraUpdates;

    // Every manager built, kept until stop: a job started from a replaced one still runs on it.
    std::mutex m_managersMutex;
    std::vector<std::shared_ptr<network::ProfilesManager>> m_allManagers;

    // Replaced by each bundle run, on the worker; stopped (and its thread joined) by stop.
    std::mutex m_bundleMutex;
    std::shared_ptr<common::profile::BundleUpdatesManager> m_bundleManager;
    // The account service client of the bundle path's sign-in, which a stop cancels.
    std::shared_ptr<RestClient> m_bundleClient;

    QThread m_thread;
    std::unique_ptr<QObject> m_worker;
    rx::CompositeDisposable m_subscriptions;
};

} // namespace morvanta::platform::fetcher
