/*
 * Drives an update run as a chain of action records on one worker thread. A delivered container
 * creates the three managers and requests either the bundle or the login; a finished login
 * requests the checks the mask allows, each successful check requests its fetch, and a completed
 * fetch requests the verification. Requests and outcomes travel through the same subject, so
 * outside subscribers can follow the run while on_action moves it on. The steps of the three kinds
 * share their code and differ only in a table of member pointers. stop() may cut in from another
 * thread, which is why m_stopped is tested before handling and emitting and why the managers are
 * also listed under a mutex.
 */
#include "updater/app/fetcher_state.h"

#include "platform/rest_client.h"
#include "platform/user.h"
#include "updater/app/file_verification.h"
#include "updater/app/updater_settings.h"
#include "updater/engine/camera_updates_manager.h"
#include "updater/engine/http_rpc.h"
#include "updater/engine/package_check.h"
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
    // A rejection that carries an Error is passed on with its code, which login() needs to
    // recognise the silent one. The general catch keeps only the text.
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
    // Floating point avoids an overflow from multiplying the byte count by 100. The result is cut,
    // not rounded: 2 of 3 bytes gives 66.
    return static_cast<std::uint64_t>(static_cast<float>(written) / static_cast<float>(total) *
                                      100.0f);
}

void remove_sidecar(const std::string& package) {
    // A missing sidecar is the normal case for a new profile, and a failed removal must not break
    // the download callback, so the error is dropped.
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
    // The folders are compared as normalised text without looking at the disk: /data/./films/a
    // lies in /data/films, but a link is not followed. A file in a subfolder does not count as
    // lying in the folder.
    if (path.parent_path().lexically_normal() !=
        std::filesystem::path(kind_dir).lexically_normal()) {
        return derived;
    }
    return *resolved;
}

} // namespace

state::state(ServiceSettings settings)
    : m_settings(std::move(settings))
    , m_worker(std::make_unique<QObject>()) {
    // The worker has no parent, which moveToThread requires. It serves as the address for
    // deliveries, so the handlers run on m_thread. The thread itself starts in run().
    m_thread.setObjectName("fetcher actions");
    m_worker->moveToThread(&m_thread);
}

state::~state() {
    // The thread has to be finished before its QThread member is destroyed, and no handler may
    // touch members that are going away.
    stop();
}

void state::dispatch(std::int32_t kind, std::uint64_t value) {
    // Queues the next step as a request and returns, since the subscription in run() delivers it
    // to the worker. It does not test m_stopped; the subscriber does that before acting.
    action.on_next({request, kind, value});
}

// After a stop nothing is emitted: what an exchange cancelled by the stop reports is no news.
void state::report_error(error_t record) {
    if (!m_stopped) {
        // The flag is never reset, so one reported error makes quit() end with 1 even when the
        // later steps succeed.
        m_failed = true;
        error.on_next(std::move(record));
    }
}

void state::emit_action(std::int32_t type, std::int32_t kind, std::uint64_t value) {
    if (!m_stopped) {
        action.on_next({type, kind, value});
    }
}

void state::run(fetcher_mask_mode mask, rx::Observable<ContainerRecord> containers) {
    // Read before the thread starts, so every handler sees the same settled value. As in the
    // window title, presence alone counts.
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
    // The exchange lets only the first caller through, so the destructor can call this again after
    // quit(). The caller must not be the worker thread, because the end waits for that thread.
    if (m_stopped.exchange(true)) {
        return;
    }
    std::vector<std::shared_ptr<network::ProfilesManager>> managers;
    {
        // The list is copied under the lock and used outside it, so on_container is not held up
        // while the managers are being cancelled. The shared pointers keep them alive meanwhile.
        const std::lock_guard lock(m_managersMutex);
        managers = m_allManagers;
    }
    // A handler waiting on the service (a sign-in, a check) gives up at once instead of at its
    // timeout.
    for (const auto& manager : managers) {
        manager->cancel();
    }
    {
        const std::lock_guard lock(m_bundleMutex);
        if (m_bundleClient) {
            m_bundleClient->transport().cancel();
        }
    }
    // Waits for a handler that is running; nothing new starts after it.
    m_subscriptions.dispose();
    {
        // Read a second time because a container handler that was still running during the first
        // pass may have added managers. After the dispose no further ones can come.
        const std::lock_guard lock(m_managersMutex);
        managers = m_allManagers;
    }
    for (const auto& manager : managers) {
        manager->stop_downloads();
    }
    stop_bundle();
    // The thread ends last, after the subscriptions are gone and the downloads and the bundle have
    // been told to stop.
    m_thread.quit();
    m_thread.wait();
}

void state::quit() {
    // Stopping comes first, so that m_failed no longer changes through report_error when the exit
    // code is chosen.
    stop();
    // The editor that started the run tells the user when it did not all succeed.
    QCoreApplication::exit(m_failed ? 1 : 0);
}

void state::on_container(const ContainerRecord& record) {
    try {
        const ServiceSettings& s = m_settings;
        // The built-in key is the default of the container's setting.
        const std::string key = updater::service_key(record.container_id, s.key_text);
        // The managers are built in local variables and moved into the members only after the last
        // step that can throw. A container that fails here therefore leaves the earlier managers
        // in place.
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
            manager->set_reply_limit(static_cast<std::size_t>(s.reply_bytes));
            const bool camera_kind = manager == camera.get();
            // The check captures its own copy of the key and no pointer to this object, so it does
            // not depend on the state's lifetime. The refusal text it returns is empty for a
            // package that loads.
            manager->set_package_check([key = s.package_key, camera_kind](const std::string& path) {
                return camera_kind ? network::clut_refusal(path, key)
                                   : network::mlut_refusal(path, key);
            });
        }
        {
            const std::lock_guard lock(m_managersMutex);
            // The list keeps the managers of earlier containers too, since their downloads may
            // still be running when stop() has to reach them.
            m_allManagers.insert(m_allManagers.end(), {print, film, camera});
            // Tested under the mutex that stop() takes after setting the flag. Either stop() sees
            // the new managers in the list, or they are cancelled here, so none is missed.
            if (m_stopped.load()) {
                for (const auto& manager : m_allManagers) {
                    manager->cancel();
                }
            }
        }
        // What a killed run left half written is no use to anyone.
        const platform::User& user = film->user();
        // Done before the first request is dispatched, so these managers have no download of their
        // own in these folders yet.
        for (const std::string& folder :
             {user.film_luts_dir(false), user.print_luts_dir(false), user.camera_luts_dir(false)}) {
            network::Fetcher::remove_stale_temporaries(folder);
        }
        m_printManager = std::move(print);
        m_filmManager = std::move(film);
        m_cameraManager = std::move(camera);
    } catch (const std::exception& failure) {
        report_error({"", error_of(ErrorCode::failed, failure.what())});
        return;
    }
    // Only a JSON integer 2 selects the bundle. A missing preference, a text "2" or a 2.0 leads to
    // the ordinary login.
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
    // The finished login is the only outcome that starts something here; other outcomes are meant
    // for outside subscribers, and the later steps dispatch their successors themselves. With mask
    // 3 the films and the prints are requested, in that order, and the cameras are left out.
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
    // Catches a login request that arrives before a container has set the managers.
    if (!m_filmManager || !m_printManager || !m_cameraManager) {
        report_error(
            {"", error_of(ErrorCode::unsuccessful_reply, "Update manager has been failed")});
        return;
    }
    const std::shared_ptr<network::Client> client = m_filmManager->client();
    // The user info is sent only after a successful sign-in and through the client which that
    // sign-in returned. Both calls hold the worker until they settle or are cancelled.
    expected<std::shared_ptr<network::Client>> signed_in = settle(client->login(true));
    if (signed_in) {
        signed_in = settle((*signed_in)->set_user_info());
    }
    if (!signed_in) {
        const Error& failure = signed_in.error();
        // This one code is treated as a quiet outcome: it neither marks the run as failed nor
        // emits a failed record.
        if (failure.code.value() != kSilentLoginCode) {
            report_error({"", failure});
            emit_action(failed, kind_login);
        }
    }
    // Sent after a failed sign-in as well, so the checks follow in either case.
    emit_action(finished, kind_login);
}

namespace {

// The shared body of the three checks. The callables for reporting and sending are passed in by
// the members below, because a free function cannot reach the state's private ones.
template <class List, class Manager>
void check_kind(state& self, Manager& manager, List& updates, std::int32_t kind, std::int32_t next,
                const std::function<void(state::error_t)>& report,
                const std::function<void(std::int32_t, std::int32_t, std::uint64_t)>& send) {
    auto found = settle(manager.check_updates(false));
    // A failed check requests no fetch, so the chain of this kind ends here while the other kinds
    // go on.
    if (!found) {
        report({"", found.error()});
        send(state::failed, kind, 0);
        return;
    }
    // The list is stored before the fetch is requested, because the fetch looks at whether it is
    // empty. An empty list still requests the fetch, which then goes straight to verification.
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

namespace {

// A stored row as the steps after a download read it.
struct StoredRow {
    std::string id;
    std::string caption;
    std::string local_path;
};

template <class Record>
std::optional<StoredRow> row_of(const expected<Record>& found) {
    // A row that cannot be read becomes an empty optional; its error is dropped, and the callers
    // treat the profile as not stored.
    if (!found) {
        return std::nullopt;
    }
    return StoredRow{found->id, found->caption, found->local_path};
}

bool mlut_loads(const std::string& path, const std::vector<std::uint8_t>& key,
                const std::string& cache_dir) {
    // An empty refusal means that the package loads. This form also takes the cache folder, unlike
    // the check given to the managers in on_container.
    return network::mlut_refusal(path, key, cache_dir).empty();
}

bool clut_loads(const std::string& path, const std::vector<std::uint8_t>& key,
                const std::string& cache_dir) {
    return network::clut_refusal(path, key, cache_dir).empty();
}

// What tells the three kinds apart in the download and verification steps.
struct Kind {
    // The two action codes of the kind. kind_of leads from either one back to this record, so they
    // must match its switch.
    std::int32_t fetch;
    std::int32_t verify;
    // Member pointers rather than references, so that one constant table serves any state; fetch
    // and verify bind them with this->*.
    rx::PublishSubject<state::progress_t> state::*progress;
    rx::PublishSubject<state::profile_info_t> state::*profile;
    // Whether a caption gets the id in test mode while downloading, and while verifying.
    bool id_in_fetch_caption;
    bool id_in_verify_caption;
    std::string (platform::User::*lut_file)(const std::string&, bool) const;
    std::string (platform::User::*luts_dir)(bool) const;
    std::string (platform::User::*cache_dir)() const;
    // Plain function pointers, so the lambdas in the tables below may not capture anything and get
    // the user as an argument.
    std::vector<std::string> (*ids)(const platform::User&);
    std::optional<StoredRow> (*row)(const platform::User&, const std::string&);
    bool (*loads)(const std::string&, const std::vector<std::uint8_t>&, const std::string&);
};

// Film captions show the id in test mode while downloading but not while verifying.
const Kind kFilms{state::kind_fetch_films,
                  state::kind_verify_films,
                  &state::films_progress,
                  &state::films_profile,
                  true,
                  false,
                  &platform::User::film_lut_file,
                  &platform::User::film_luts_dir,
                  &platform::User::film_luts_cache_dir,
                  [](const platform::User& user) { return user.film_storage()->get_profile_ids(); },
                  [](const platform::User& user, const std::string& id) {
                      return row_of(user.film_storage()->get_profile(id, 0));
                  },
                  mlut_loads};

// Print captions never show the id, not even in test mode.
const Kind kPrints{
    state::kind_fetch_prints,
    state::kind_verify_prints,
    &state::prints_progress,
    &state::prints_profile,
    false,
    false,
    &platform::User::print_lut_file,
    &platform::User::print_luts_dir,
    &platform::User::print_luts_cache_dir,
    [](const platform::User& user) { return user.print_storage()->get_profile_ids(); },
    [](const platform::User& user, const std::string& id) {
        return row_of(user.print_storage()->get_profile(id, 0));
    },
    mlut_loads};

const Kind kCameras{state::kind_fetch_cameras,
                    state::kind_verify_cameras,
                    &state::cameras_progress,
                    &state::cameras_profile,
                    true,
                    true,
                    &platform::User::camera_lut_file,
                    &platform::User::camera_luts_dir,
                    &platform::User::camera_luts_cache_dir,
                    [](const platform::User& user) {
                        // The ids are collected from the full camera profiles, in the order the
                        // storage gives them.
                        std::vector<std::string> ids;
                        for (const auto& profile : user.camera_storage()->get_profiles()) {
                            ids.push_back(profile.id);
                        }
                        return ids;
                    },
                    [](const platform::User& user, const std::string& id) {
                        return row_of(user.camera_storage()->get_profile(id, 0));
                    },
                    clut_loads};

// Each fetch code and its verify code give the same record. Cameras are the default, so a code of
// a new kind would end up there unless it gets its own case.
const Kind& kind_of(std::int32_t kind) {
    switch (kind) {
    case state::kind_fetch_films:
    case state::kind_verify_films:
        return kFilms;
    case state::kind_fetch_prints:
    case state::kind_verify_prints:
        return kPrints;
    default:
        return kCameras;
    }
}

} // namespace

// The five callbacks of one kind's download job. They run on the job's thread and hold the
// manager they were started from, which outlives a later container.
void state::fetch(std::int32_t kind, const std::shared_ptr<network::ProfilesManager>& manager,
                  bool nothing_to_fetch) {
    // The record is a constant with static lifetime, so the callbacks may keep a reference to it.
    // The two subjects are members of this state, which must therefore outlive the job.
    const Kind& k = kind_of(kind);
    auto& progress = this->*k.progress;
    auto& profile = this->*k.profile;
    // Without updates the same ending is sent as after a download: finished, 100 percent and the
    // verification. The stored packages are thus checked in every run that gets this far.
    if (nothing_to_fetch) {
        emit_action(finished, k.fetch);
        progress.on_next({100});
        dispatch(k.verify, k.ids(manager->user()).size());
        return;
    }
    const bool with_ids = test_mode() && k.id_in_fetch_caption;
    auto caption = [with_ids](const network::ProfileInfoProtocol& item) {
        return with_ids ? with_id(item.caption, item.id) : item.caption;
    };
    network::ProfileDeferred::Callbacks callbacks;
    callbacks.progress = [&progress](std::uint64_t total, std::uint64_t written, std::uint64_t,
                                     std::uint64_t) {
        progress.on_next({percent_of(total, written)});
    };
    // A weak pointer, so the callbacks do not keep alive the manager they are handed to. It is
    // locked only for the moment the user is needed.
    std::weak_ptr<network::ProfilesManager> weak = manager;
    // In the profile records 0 announces a profile that is being worked on and 1 one that is done.
    callbacks.begin = [&profile, caption](const network::ProfileInfoProtocol& item) {
        profile.on_next({0, item.id, caption(item)});
    };
    callbacks.done = [weak, &k, &profile, caption](const network::ProfileInfoProtocol& item) {
        // A new revision is never compared with the checksum of the old one.
        if (const auto held = weak.lock()) {
            remove_sidecar((held->user().*k.lut_file)(item.id, false));
        }
        profile.on_next({1, item.id, caption(item)});
    };
    // An error requests no verification by itself; that is left to the complete callback.
    callbacks.error = [this, &k](const Error& failure) {
        report_error({"", failure});
        emit_action(failed, k.fetch);
    };
    callbacks.complete = [this, &k, &progress, weak] {
        emit_action(finished, k.fetch);
        progress.on_next({100});
        const auto held = weak.lock();
        // If the manager is gone, the verification is still requested, with a count of 0. The
        // count is only information, since verify reads the ids itself.
        dispatch(k.verify, held ? k.ids(held->user()).size() : 0);
    };
    manager->update(std::move(callbacks));
}

void state::fetch_films() {
    // Whether there is work is decided from the list that the preceding check stored, so a fetch
    // requested without a check counts as having nothing to do.
    fetch(kind_fetch_films, m_filmManager, m_filmUpdates.empty());
}

void state::fetch_prints() {
    fetch(kind_fetch_prints, m_printManager, m_printUpdates.empty());
}

void state::fetch_cameras() {
    fetch(kind_fetch_cameras, m_cameraManager, m_cameraUpdates.empty());
}

// Creates the cache folder, checks every stored id and reports the outcome.
void state::verify(std::int32_t kind, const std::shared_ptr<network::ProfilesManager>& manager) {
    const Kind& k = kind_of(kind);
    platform::User& user = manager->user();
    auto& profile = this->*k.profile;
    const std::string cache = (user.*k.cache_dir)();
    std::error_code made;
    // An existing folder is not an error. If the folder cannot be made, that is reported and the
    // packages are still checked.
    std::filesystem::create_directories(cache, made);
    if (made) {
        report_error({"", error_of(ErrorCode::failed, made.message())});
        emit_action(failed, k.verify);
    }
    updater::VerifyHooks hooks;
    hooks.path_of = [&user, &k](const std::string& id) -> std::optional<std::string> {
        // The row is read again for each id, so a profile that has disappeared since the ids were
        // listed gives no path.
        const auto row = k.row(user, id);
        if (!row) {
            return std::nullopt;
        }
        return stored_package(user, row->local_path, (user.*k.luts_dir)(false),
                              (user.*k.lut_file)(id, false));
    };
    const bool with_ids = test_mode() && k.id_in_verify_caption;
    // Shared by two hooks: announce writes the name and package_check puts it into its message.
    // Announce must run first for each id, or the message would name the previous profile. The
    // hooks hold it by reference and are valid only during this call.
    std::string checking;
    hooks.announce = [&user, &k, &profile, with_ids, &checking](const std::string& id) {
        checking = id;
        if (const auto row = k.row(user, id)) {
            // The message falls back to the id when the caption is empty, so it always names
            // something. The emitted record keeps the empty caption.
            checking = row->caption.empty() ? id : row->caption;
            profile.on_next({0, row->id, with_ids ? with_id(row->caption, row->id) : row->caption});
        }
    };
    hooks.package_check = [this, &k, &checking, key = m_settings.package_key,
                           cache](const std::string& path) {
        const bool loads = k.loads(path, key, cache);
        if (!loads) {
            report_error(
                {"", error_of(ErrorCode::file_access_failed,
                              checking + ": the stored package does not load; it is "
                                         "removed and downloaded again at the next check")});
        }
        return loads;
    };
    hooks.progress = [this, &k](std::uint64_t percent) { (this->*k.progress).on_next({percent}); };
    hooks.report = [this](const Error& failure) { report_error({"", failure}); };
    // The ids are copied before the checks start, so the loop does not depend on the storage
    // changing while packages are removed.
    const std::vector<std::string> ids = k.ids(user);
    const int failures = updater::verify_files(ids, hooks);
    // Each failed package was told by its profile as it was found.
    if (failures == 0) {
        // The count is read from the storage again, so it tells how many profiles are stored after
        // the checks.
        emit_action(finished, k.verify, k.ids(user).size());
        return;
    }
    emit_action(failed, k.verify);
}

void state::verify_film_files() {
    verify(kind_verify_films, m_filmManager);
}

void state::verify_print_files() {
    verify(kind_verify_prints, m_printManager);
}

void state::verify_camera_files() {
    verify(kind_verify_cameras, m_cameraManager);
}

} // namespace morvanta::platform::fetcher
