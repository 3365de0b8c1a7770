#include "updater/app/fetcher_state.h"

#include "platform/clut_package.h"
#include "platform/mlut_package.h"
#include "platform/user.h"
#include "updater/app/file_verification.h"
#include "updater/app/updater_settings.h"
#include "updater/engine/camera_updates_manager.h"
#include "updater/engine/service_error.h"
#include "updater/engine/updates_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

namespace morvanta::platform::fetcher {

namespace {

// The client's futures are settled when returned: the value, or the rejection's Error.
template <class T>
expected<T> settle(QFuture<T> future) {
    try {
        future.waitForFinished();
        return future.result();
    } catch (const network::ServiceError& failure) {
        return std::unexpected(failure.error());
    } catch (const std::exception& failure) {
        return std::unexpected(Error(make_error_code(ErrorCode::failed), failure.what()));
    }
}

Error error_of(ErrorCode code, std::string text) {
    return Error(make_error_code(code), std::move(text));
}

std::string with_id(const std::string& caption, const std::string& id) {
    return caption + " (" + id + ")";
}

std::uint64_t percent_of(std::uint64_t total, std::uint64_t written) {
    // Sizes the service did not give leave nothing to divide by.
    if (total == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(static_cast<float>(written) / static_cast<float>(total) *
                                      100.0f);
}

void remove_sidecar(const std::string& package) {
    std::error_code ignored;
    std::filesystem::remove(updater::sidecar_path(package), ignored);
}

// The package a stored row names when that lies in the kind's own folder of the container (a
// container laid out by hand names its files freely); otherwise the one derived from the id.
std::string stored_package(const platform::User& user, const std::string& local_path,
                           const std::string& kind_dir, std::string derived) {
    if (local_path.empty()) {
        return derived;
    }
    const expected<std::string> resolved = user.package_path(local_path);
    if (!resolved) {
        return derived;
    }
    const std::filesystem::path path(*resolved);
    if (path.parent_path().lexically_normal() !=
        std::filesystem::path(kind_dir).lexically_normal()) {
        return derived;
    }
    return *resolved;
}

} // namespace

state& state::instance() {
    static state the_state(updater::service_settings());
    return the_state;
}

state::state(ServiceSettings settings)
    : m_settings(std::move(settings))
    , m_worker(std::make_unique<QObject>()) {
    m_thread.setObjectName("fetcher actions");
    m_worker->moveToThread(&m_thread);
}

state::~state() {
    stop();
}

void state::dispatch(std::int32_t kind, std::uint64_t value) {
    action.on_next({request, kind, value});
}

void state::report_error(error_t record) {
    error.on_next(std::move(record));
}

void state::emit_action(std::int32_t type, std::int32_t kind, std::uint64_t value) {
    action.on_next({type, kind, value});
}

void state::run(fetcher_mask_mode mask, rx::Observable<ContainerRecord> containers) {
    m_testMode = std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr;
    m_thread.start();
    // The action subscription first: the container handler's first request must find it.
    m_subscriptions.add(
        action.subscribe(rx::Delivery::on(m_worker.get()), [this, mask](const action_t& record) {
            if (!m_stopped) {
                on_action(record, mask);
            }
        }));
    m_subscriptions.add(containers.subscribe(rx::Delivery::on(m_worker.get()),
                                             [this](const ContainerRecord& record) {
                                                 if (!m_stopped) {
                                                     on_container(record);
                                                 }
                                             }));
}

void state::stop() {
    if (m_stopped.exchange(true)) {
        return;
    }
    // Waits for a handler that is running; nothing new starts after it.
    m_subscriptions.dispose();
    std::vector<std::shared_ptr<network::ProfilesManager>> managers;
    {
        const std::lock_guard lock(m_managersMutex);
        managers = m_allManagers;
    }
    for (const auto& manager : managers) {
        manager->stop_downloads();
    }
    stop_bundle();
    m_thread.quit();
    m_thread.wait();
}

void state::quit() {
    stop();
    QCoreApplication::exit(0);
}

void state::on_container(const ContainerRecord& record) {
    try {
        const ServiceSettings& s = m_settings;
        // The built-in key is the default of the container's setting.
        const std::string key = updater::service_key(record.container_id, s.key_text);
        auto print = std::make_shared<::morvanta::print::UpdatesManager>(
            s.url, record.container_id, key, s.client_name, record.second_container_id);
        auto film = std::make_shared<::morvanta::film::UpdatesManager>(
            s.url, record.container_id, key, s.client_name, record.second_container_id);
        auto camera = std::make_shared<::morvanta::camera::UpdatesManager>(
            s.url, record.container_id, key, s.client_name, record.second_container_id,
            s.timeout_seconds);
        for (network::ProfilesManager* manager :
             {static_cast<network::ProfilesManager*>(print.get()),
              static_cast<network::ProfilesManager*>(film.get()),
              static_cast<network::ProfilesManager*>(camera.get())}) {
            if (!s.ca_file.empty()) {
                manager->set_ca_file(s.ca_file);
            }
        }
        {
            const std::lock_guard lock(m_managersMutex);
            m_allManagers.insert(m_allManagers.end(), {print, film, camera});
        }
        m_printManager = std::move(print);
        m_filmManager = std::move(film);
        m_cameraManager = std::move(camera);
    } catch (const std::exception& failure) {
        report_error({"", error_of(ErrorCode::failed, failure.what())});
        return;
    }
    const expected<nlohmann::json> mode = m_cameraManager->user().get("__ACTIVATION_MODE__");
    const bool bundle = mode && (mode->is_number_integer() || mode->is_number_unsigned()) &&
                        mode->get<std::int64_t>() == 2;
    dispatch(bundle ? kind_bundle : kind_login, 0);
}

void state::on_action(const action_t& record, fetcher_mask_mode mask) {
    if (record.type == request) {
        switch (record.kind) {
        case kind_login:
            return login();
        case kind_check_films:
            return check_update_films();
        case kind_check_prints:
            return check_update_prints();
        case kind_check_cameras:
            return check_update_cameras();
        case kind_fetch_films:
            return fetch_films();
        case kind_fetch_prints:
            return fetch_prints();
        case kind_fetch_cameras:
            return fetch_cameras();
        case kind_verify_films:
            return verify_film_files();
        case kind_verify_prints:
            return verify_print_files();
        case kind_verify_cameras:
            return verify_camera_files();
        case kind_bundle:
            return download_profiles_bundle();
        default:
            return;
        }
    }
    if (record.type == finished && record.kind == kind_login) {
        if (mask & fetcher_mask_cameras) {
            dispatch(kind_check_cameras);
        }
        if (mask & fetcher_mask_films) {
            dispatch(kind_check_films);
        }
        if (mask & fetcher_mask_prints) {
            dispatch(kind_check_prints);
        }
    }
}

void state::login() {
    if (!m_filmManager || !m_printManager || !m_cameraManager) {
        report_error(
            {"", error_of(ErrorCode::unsuccessful_reply, "Update manager has been failed")});
        return;
    }
    const std::shared_ptr<network::Client> client = m_filmManager->client();
    expected<std::shared_ptr<network::Client>> signed_in = settle(client->login(true));
    if (signed_in) {
        signed_in = settle((*signed_in)->set_user_info());
    }
    if (!signed_in) {
        const Error& failure = signed_in.error();
        if (failure.code.value() != kSilentLoginCode) {
            report_error({"", failure});
            emit_action(failed, kind_login);
        }
    }
    emit_action(finished, kind_login);
}

namespace {

template <class List, class Manager>
void check_kind(state& self, Manager& manager, List& updates, std::int32_t kind, std::int32_t next,
                const std::function<void(state::error_t)>& report,
                const std::function<void(std::int32_t, std::int32_t, std::uint64_t)>& send) {
    auto found = settle(manager.check_updates(false));
    if (!found) {
        report({"", found.error()});
        send(state::failed, kind, 0);
        return;
    }
    updates = std::move(*found);
    send(state::finished, kind, updates.size());
    self.dispatch(next);
}

} // namespace

void state::check_update_films() {
    check_kind(
        *this, *m_filmManager, m_filmUpdates, kind_check_films, kind_fetch_films,
        [this](error_t e) { report_error(std::move(e)); },
        [this](std::int32_t t, std::int32_t k, std::uint64_t v) { emit_action(t, k, v); });
}

void state::check_update_prints() {
    check_kind(
        *this, *m_printManager, m_printUpdates, kind_check_prints, kind_fetch_prints,
        [this](error_t e) { report_error(std::move(e)); },
        [this](std::int32_t t, std::int32_t k, std::uint64_t v) { emit_action(t, k, v); });
}

void state::check_update_cameras() {
    check_kind(
        *this, *m_cameraManager, m_cameraUpdates, kind_check_cameras, kind_fetch_cameras,
        [this](error_t e) { report_error(std::move(e)); },
        [this](std::int32_t t, std::int32_t k, std::uint64_t v) { emit_action(t, k, v); });
}

std::uint64_t state::stored_count(std::int32_t kind) {
    switch (kind) {
    case kind_fetch_films:
    case kind_verify_films:
        return m_filmManager->user().film_storage()->get_profile_ids().size();
    case kind_fetch_prints:
    case kind_verify_prints:
        return m_printManager->user().print_storage()->get_profile_ids().size();
    default:
        return m_cameraManager->user().camera_storage()->get_profiles().size();
    }
}

namespace {

// What one kind's download step works with.
struct FetchKind {
    std::int32_t kind;
    std::int32_t verify;
    rx::PublishSubject<state::progress_t>* progress;
    rx::PublishSubject<state::profile_info_t>* profile;
    // The caption gets the id in test mode.
    bool id_in_test_caption;
    const char* error_trace;
};

} // namespace

// The five callbacks of one kind's download job. They run on the job's thread and hold the
// manager they were started from, which outlives a later container.
template <class Manager, class Lut>
static void start_fetch(state& self, const std::shared_ptr<Manager>& manager, const FetchKind& k,
                        Lut lut_file, std::function<std::uint64_t()> count,
                        std::function<void(std::int32_t, std::int32_t, std::uint64_t)> send) {
    const bool test_mode = self.test_mode();
    auto caption = [test_mode, k](const network::ProfileInfoProtocol& item) {
        return test_mode && k.id_in_test_caption ? with_id(item.caption, item.id) : item.caption;
    };
    network::ProfileDeferred::Callbacks callbacks;
    callbacks.progress = [k](std::uint64_t total, std::uint64_t written, std::uint64_t,
                             std::uint64_t) { k.progress->on_next({percent_of(total, written)}); };
    std::weak_ptr<Manager> weak = manager;
    callbacks.begin = [weak, k, caption, lut_file](const network::ProfileInfoProtocol& item) {
        // A new revision is never compared with the checksum of the old one.
        if (const auto held = weak.lock()) {
            remove_sidecar(lut_file(held->user(), item.id));
        }
        k.profile->on_next({0, item.id, caption(item)});
    };
    callbacks.done = [k, caption](const network::ProfileInfoProtocol& item) {
        k.profile->on_next({1, item.id, caption(item)});
    };
    callbacks.error = [&self, k, send](const Error& failure) {
        self.report_error({"", failure});
        send(state::failed, k.kind, 0);
    };
    callbacks.complete = [&self, k, send, count] {
        send(state::finished, k.kind, 0);
        k.progress->on_next({100});
        self.dispatch(k.verify, count());
    };
    manager->update(std::move(callbacks));
}

void state::fetch_films() {
    const FetchKind k{kind_fetch_films,
                      kind_verify_films,
                      &films_progress,
                      &films_profile,
                      true,
                      "Film Profiles update error[%i]: %s"};
    if (m_filmUpdates.empty()) {
        emit_action(finished, k.kind);
        films_progress.on_next({100});
        dispatch(k.verify, stored_count(k.kind));
        return;
    }
    auto manager = m_filmManager;
    start_fetch(
        *this, manager, k,
        [](platform::User& user, const std::string& id) { return user.film_lut_file(id, false); },
        [manager] { return manager->user().film_storage()->get_profile_ids().size(); },
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

void state::fetch_prints() {
    const FetchKind k{kind_fetch_prints,
                      kind_verify_prints,
                      &prints_progress,
                      &prints_profile,
                      false,
                      "Print Profiles update error[%i]: %s"};
    if (m_printUpdates.empty()) {
        emit_action(finished, k.kind);
        prints_progress.on_next({100});
        dispatch(k.verify, stored_count(k.kind));
        return;
    }
    auto manager = m_printManager;
    start_fetch(
        *this, manager, k,
        [](platform::User& user, const std::string& id) { return user.print_lut_file(id, false); },
        [manager] { return manager->user().print_storage()->get_profile_ids().size(); },
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

void state::fetch_cameras() {
    const FetchKind k{kind_fetch_cameras,
                      kind_verify_cameras,
                      &cameras_progress,
                      &cameras_profile,
                      true,
                      "Camera Profiles update error[%i]: %s"};
    if (m_cameraUpdates.empty()) {
        emit_action(finished, k.kind);
        cameras_progress.on_next({100});
        dispatch(k.verify, stored_count(k.kind));
        return;
    }
    auto manager = m_cameraManager;
    start_fetch(
        *this, manager, k,
        [](platform::User& user, const std::string& id) { return user.camera_lut_file(id, false); },
        [manager] { return manager->user().camera_storage()->get_profiles().size(); },
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

namespace {

struct VerifyKind {
    std::int32_t kind;
    rx::PublishSubject<state::progress_t>* progress;
    rx::PublishSubject<state::profile_info_t>* profile;
    const char* failure_message;
};

// Creates the cache folder, runs the check over the ids and reports the outcome.
void verify_kind(state& self, const VerifyKind& k, const std::string& cache_dir,
                 const std::function<std::vector<std::string>()>& ids, updater::VerifyHooks hooks,
                 const std::function<void(std::int32_t, std::int32_t, std::uint64_t)>& send) {
    std::error_code made;
    std::filesystem::create_directories(cache_dir, made);
    if (made) {
        self.report_error({"", error_of(ErrorCode::failed, made.message())});
        send(state::failed, k.kind, 0);
    }
    hooks.progress = [k](std::uint64_t percent) { k.progress->on_next({percent}); };
    hooks.report = [&self](const Error& failure) { self.report_error({"", failure}); };
    const int failures = updater::verify_files(ids(), hooks);
    if (failures == 0) {
        send(state::finished, k.kind, ids().size());
        return;
    }
    self.report_error({"", error_of(ErrorCode::file_access_failed,
                                    format_error_text(k.failure_message, failures))});
    send(state::failed, k.kind, 0);
}

bool mlut_loads(const std::string& path, const std::vector<std::uint8_t>& key,
                const std::string& cache_dir) {
    const expected<MlutPackage> package = MlutPackage::load(path, key, cache_dir, true);
    if (!package) {
        return false;
    }
    const auto& luts = package->get_luts();
    return std::all_of(luts.begin(), luts.end(), [](const auto& lut) { return !lut.empty(); });
}

} // namespace

void state::verify_film_files() {
    auto manager = m_filmManager;
    platform::User& user = manager->user();
    const VerifyKind k{kind_verify_films, &films_progress, &films_profile,
                       "%i Film Profiles could not be verified. Reopen Updater and try check "
                       "updates again"};
    const std::string cache = user.film_luts_cache_dir();
    updater::VerifyHooks hooks;
    hooks.path_of = [&user](const std::string& id) -> std::optional<std::string> {
        const auto row = user.film_storage()->get_profile(id, 0);
        if (!row) {
            return std::nullopt;
        }
        return stored_package(user, row->local_path, user.film_luts_dir(false),
                              user.film_lut_file(id, false));
    };
    hooks.announce = [&user, k](const std::string& id) {
        if (const auto row = user.film_storage()->get_profile(id, 0)) {
            k.profile->on_next({0, row->id, row->caption});
        }
    };
    hooks.package_check = [key = m_settings.package_key, cache](const std::string& path) {
        return mlut_loads(path, key, cache);
    };
    verify_kind(
        *this, k, cache, [&user] { return user.film_storage()->get_profile_ids(); },
        std::move(hooks),
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

void state::verify_print_files() {
    auto manager = m_printManager;
    platform::User& user = manager->user();
    const VerifyKind k{kind_verify_prints, &prints_progress, &prints_profile,
                       "%i Print Media Profiles could not be verified. Reopen Updater and try "
                       "check updates again"};
    const std::string cache = user.print_luts_cache_dir();
    updater::VerifyHooks hooks;
    hooks.path_of = [&user](const std::string& id) -> std::optional<std::string> {
        const auto row = user.print_storage()->get_profile(id, 0);
        if (!row) {
            return std::nullopt;
        }
        return stored_package(user, row->local_path, user.print_luts_dir(false),
                              user.print_lut_file(id, false));
    };
    hooks.announce = [&user, k](const std::string& id) {
        if (const auto row = user.print_storage()->get_profile(id, 0)) {
            k.profile->on_next({0, row->id, row->caption});
        }
    };
    hooks.package_check = [key = m_settings.package_key, cache](const std::string& path) {
        return mlut_loads(path, key, cache);
    };
    verify_kind(
        *this, k, cache, [&user] { return user.print_storage()->get_profile_ids(); },
        std::move(hooks),
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

void state::verify_camera_files() {
    auto manager = m_cameraManager;
    platform::User& user = manager->user();
    const VerifyKind k{kind_verify_cameras, &cameras_progress, &cameras_profile,
                       "%i Camera Profiles could not be verified. Reopen Updater and try check "
                       "updates again"};
    const std::string cache = user.camera_luts_cache_dir();
    auto ids_of = [&user] {
        std::vector<std::string> ids;
        for (const auto& profile : user.camera_storage()->get_profiles()) {
            ids.push_back(profile.id);
        }
        return ids;
    };
    updater::VerifyHooks hooks;
    hooks.path_of = [&user](const std::string& id) -> std::optional<std::string> {
        const auto row = user.camera_storage()->get_profile(id, 0);
        if (!row) {
            return std::nullopt;
        }
        return stored_package(user, row->local_path, user.camera_luts_dir(false),
                              user.camera_lut_file(id, false));
    };
    const bool test_mode = this->test_mode();
    hooks.announce = [&user, k, test_mode](const std::string& id) {
        if (const auto row = user.camera_storage()->get_profile(id, 0)) {
            k.profile->on_next(
                {0, row->id, test_mode ? with_id(row->caption, row->id) : row->caption});
        }
    };
    hooks.package_check = [key = m_settings.package_key, cache](const std::string& path) {
        const expected<ClutPackage> package = ClutPackage::load(path, key, cache, true);
        return package && !package->get_lut().empty();
    };
    verify_kind(
        *this, k, cache, ids_of, std::move(hooks),
        [this](std::int32_t t, std::int32_t kind, std::uint64_t v) { emit_action(t, kind, v); });
}

} // namespace morvanta::platform::fetcher
