/*
 * Fetches the profile bundle on a thread of its own, installs it through ProfilesBundle::extract()
 * and enters the container's LUT packages in the user's storages. download() yields the path that
 * update_container() then takes; update_container() works on its caller's thread and deletes the
 * bundle afterwards. The token, options and limits are guarded by m_mutex and copied when work
 * starts, so a setter affects the next run, not the current one. m_running admits one download at
 * a time, and m_cancelled, set by stop(), is watched by the transfer, the extraction and the
 * registration alike.
 */
#include "updater/engine/bundle_updates_manager.h"

#include "platform/clut_package.h"
#include "platform/mlut_package.h"
#include "updater/engine/package_check.h"
#include "updater/engine/service_error.h"

#include <QPromise>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace morvanta::common::profile {

namespace {

namespace fs = std::filesystem;

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

// Gives a future that has already finished and whose result() throws the ServiceError, so callers
// handle an early refusal like a late failure.
template <class T>
QFuture<T> rejected(const Error& error) {
    QPromise<T> promise;
    promise.start();
    promise.setException(network::ServiceError(error));
    promise.finish();
    return promise.future();
}

// Only the exact text "True" counts; "true", "1" and a missing attribute all mean no.
bool is_true(const platform::XmpValuePtr& value) {
    return value && value->toString() == "True";
}

// A package that does not say otherwise is for stills, as the per-profile path stores it.
bool is_true_or_absent(const platform::XmpValuePtr& value) {
    return !value || value->toString() == "True";
}

// The fields both kinds of record take from their package alike.
template <class Record, class Package>
void fill_common(Record& record, const Package& package, const std::string& local) {
    record.id = package.profile_id();
    record.caption = package.caption();
    record.author = package.author();
    record.revision = package.revision();
    record.local_path = local;
    record.is_published = true;
    // A package with neither attribute is registered for photo and not for video.
    record.is_photo_enabled = is_true_or_absent(package.get_attribute("nsisPhotoEnabled"));
    record.is_video_enabled = is_true(package.get_attribute("nsisVideoEnabled"));
}

ProfileInfo record_from_mlut(const platform::MlutPackage& package, const std::string& local) {
    ProfileInfo record;
    fill_common(record, package, local);
    record.file_size = package.get_luts().size();
    record.datetime = static_cast<std::int64_t>(package.datetime());
    // A negative index becomes 0; cast directly, -1 would turn into 4294967295.
    record.ISO_index = static_cast<std::uint32_t>(std::max(0, package.iso_index()));
    record.expand_mode = package.expand_blending_mode();
    record.expand_impact = package.expand_impact();
    record.color_type = package.color_type();
    record.film_type = package.film_type();
    return record;
}

::morvanta::camera::ProfileInfo record_from_clut(const platform::ClutPackage& package,
                                                 const std::string& local) {
    ::morvanta::camera::ProfileInfo record;
    fill_common(record, package, local);
    record.file_size = package.get_lut().size();
    record.vendor_id = package.vendor();
    record.model_id = package.model();
    record.format_id = package.format();
    return record;
}

std::string with_name(const Error& error, const std::string& name) {
    return name + ": " + error.message();
}

// The camera references a document holds; throws for one that is not.
::morvanta::camera::References references_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The last two arguments turn off exceptions and the acceptance of comments, so bad text gives
    // a discarded value, reported below in plain words rather than with the parser's message.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false, false);
    if (document.is_discarded()) {
        throw std::runtime_error("not JSON");
    }
    return ::morvanta::camera::References::from_json(document);
}

// Must match the name the installer accepts and the path register_luts() builds, or staged
// references would not be recognised as such.
constexpr const char* kReferences = "LUTs/references.json";

// Every staged package loads and the references parse, or the bundle is refused whole.
std::string staged_refusal(const std::string& staging, const std::vector<std::string>& files,
                           const std::string& container, const std::vector<std::uint8_t>& key) {
    // Runs as the check of extract(), while the container is still unchanged. The first bad file
    // ends the loop and refuses the bundle; files with other endings are not opened here.
    bool references = false;
    for (const std::string& relative : files) {
        const std::string path = staging + "/" + relative;
        std::string why;
        if (relative == kReferences) {
            references = true;
            try {
                // The parsed references are dropped; what matters is whether reading them throws.
                // register_luts() reads them again from the container.
                references_of(path);
            } catch (const std::exception& error) {
                why = std::string("the camera references are unreadable (") + error.what() + ")";
            }
        } else if (relative.starts_with("LUTs/camera/") && relative.ends_with("clut")) {
            why = network::clut_refusal(path, key);
        } else if (relative.ends_with("mlut")) {
            why = network::mlut_refusal(path, key);
        }
        if (!why.empty()) {
            return relative + ": " + why;
        }
    }
    std::error_code missing;
    // A bundle may leave the references out if the container already has them. With neither,
    // register_luts() would throw after the files had been moved, so the bundle is refused now.
    if (!references && !fs::exists(container + "/" + kReferences, missing)) {
        return std::string(kReferences) + " is missing";
    }
    return {};
}

} // namespace

BundleUpdatesManager::BundleUpdatesManager(std::string bundle_url,
                                           std::shared_ptr<platform::User> user,
                                           std::string access_token,
                                           std::vector<std::uint8_t> package_key)
    : m_bundleUrl(std::move(bundle_url))
    , m_user(std::move(user))
    , m_packageKey(std::move(package_key))
    , m_accessToken(std::move(access_token)) {}

// The transfer thread uses this object, so the destructor waits for it, except when it runs on
// that very thread.
BundleUpdatesManager::~BundleUpdatesManager() {
    stop();
}

void BundleUpdatesManager::set_token(std::string access_token) {
    const std::lock_guard lock(m_mutex);
    m_accessToken = std::move(access_token);
}

// Changes this one option, whereas set_download_options() replaces them all, ca_file included.
// When both are used, this call must come second.
void BundleUpdatesManager::set_ca_file(std::string path) {
    const std::lock_guard lock(m_mutex);
    m_options.ca_file = std::move(path);
}

// `download_bytes` also caps the transfer: download() writes it over the options' max_bytes.
void BundleUpdatesManager::set_limits(const BundleLimits& limits) {
    const std::lock_guard lock(m_mutex);
    m_limits = limits;
}

void BundleUpdatesManager::set_download_options(const network::BundleDownloadOptions& options) {
    const std::lock_guard lock(m_mutex);
    m_options = options;
}

void BundleUpdatesManager::stop() {
    // Set before the join, so a running transfer sees it and ends early instead of being waited
    // for to its end.
    m_cancelled = true;
    std::thread thread;
    {
        const std::lock_guard lock(m_mutex);
        // The thread is taken out under the lock but joined outside it. Its continuation may call
        // a setter that needs m_mutex, and joining with the lock held would then never end. A
        // second stop() finds nothing to join.
        thread.swap(m_thread);
    }
    if (!thread.joinable()) {
        return;
    }
    // A continuation that let go of the last owner runs on the transfer thread itself.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

// `then` is also called when the download is refused or cannot start, in that case on the caller's
// thread and before this function returns. Otherwise it runs on the transfer thread.
QFuture<std::string> BundleUpdatesManager::download(std::function<void(float)> progress,
                                                    Continuation then) {
    // exchange() sets the flag and reads its old value in one step, so of two simultaneous calls
    // just one goes on.
    if (m_running.exchange(true)) {
        QFuture<std::string> refused =
            rejected<std::string>(failed("A bundle download is running already"));
        if (then) {
            then(refused);
        }
        return refused;
    }
    // Held until m_thread has been assigned. A quick continuation that calls download() again
    // waits here and then finds its own thread in m_thread, which the comparison below needs.
    const std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) {
        // Called from the previous transfer's own continuation, that thread is ending anyway.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    QPromise<std::string> promise;
    QFuture<std::string> future = promise.future();
    promise.start();
    network::BundleDownloadOptions options = m_options;
    // These two are set on the copy and override whatever set_download_options() gave for them.
    options.cancelled = &m_cancelled;
    options.max_bytes = m_limits.download_bytes;
    try {
        m_thread = std::thread([this, promise = std::move(promise), url = m_bundleUrl,
                                token = m_accessToken, options, progress = std::move(progress),
                                then, future]() mutable {
            const expected<std::string> path =
                network::BundleDownload::download(url, token, progress, options);
            // Cleared before the result is published, so whoever waits on the future, or the
            // continuation, can start the next download without being refused.
            m_running = false;
            if (path) {
                promise.addResult(*path);
            } else {
                promise.setException(network::ServiceError(path.error()));
            }
            promise.finish();
            // The last step, and it touches just what the lambda holds itself: the continuation
            // may release the manager's last owner, after which members must not be used.
            if (then) {
                then(future);
            }
        });
    } catch (const std::system_error& error) {
        // The thread never started, so nothing else would clear the flag and later downloads would
        // be refused.
        m_running = false;
        QFuture<std::string> refused = rejected<std::string>(failed(error.what()));
        if (then) {
            then(refused);
        }
        return refused;
    }
    return future;
}

// Blocks until done and returns a future that has already finished. Exceptions from the steps are
// turned into a rejected future.
QFuture<BundleUpdateReport> BundleUpdatesManager::update_container(const std::string& bundle_path) {
    BundleLimits limits;
    {
        const std::lock_guard lock(m_mutex);
        limits = m_limits;
    }
    expected<BundleInstallReport> installed = unexpected(failed("not installed"));
    try {
        const std::string container = m_user->container_dir();
        installed = ProfilesBundle::extract(
            bundle_path, container, {}, limits, &m_cancelled,
            [this, &container](const std::string& staging, const std::vector<std::string>& files) {
                return staged_refusal(staging, files, container, m_packageKey);
            });
    } catch (const std::exception& error) {
        installed = unexpected(failed(error.what()));
    }
    // Done on success and on failure alike, so a retry needs a new download.
    network::BundleDownload::discard(bundle_path);
    if (!installed) {
        return rejected<BundleUpdateReport>(installed.error());
    }
    BundleUpdateReport report;
    // The files are in place by now. An error from here on rejects the result but does not take
    // them out again.
    try {
        report = register_luts();
    } catch (const network::ServiceError& error) {
        return rejected<BundleUpdateReport>(error.error());
    } catch (const std::exception& error) {
        return rejected<BundleUpdateReport>(failed(error.what()));
    }
    report.refused_entries = std::move(installed->refused);
    report.installed_files = installed->installed.size();
    QPromise<BundleUpdateReport> promise;
    promise.start();
    promise.addResult(std::move(report));
    promise.finish();
    return promise.future();
}

// Returns bare file names from this folder alone, without descending into subfolders. A missing
// folder gives an empty list and a message on stderr; an error midway keeps the names found so
// far.
std::vector<std::string> BundleUpdatesManager::list_lut_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code not_regular;
        if (!it->is_regular_file(not_regular)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (name.ends_with("mlut") || name.ends_with("clut")) {
            names.push_back(name);
        }
    }
    if (error) {
        std::cerr << "Error accessing directory: " << error.message() << std::endl;
    }
    return names;
}

// Goes through everything in the container's LUT folders, not just the files the bundle brought. A
// package that cannot be loaded or stored becomes a line in `failures` and the rest go on; a
// cancellation or unreadable references throw instead.
BundleUpdateReport BundleUpdatesManager::register_luts() {
    BundleUpdateReport report;
    const auto join = [](const std::string& a, const std::string& b) { return a + "/" + b; };
    struct Kind {
        std::string folder;
        std::string relative;
        std::string cache;
        platform::ProfileStorage* storage;
    };
    // `folder` is where the files are opened, while `relative` goes into the record as its local
    // path.
    const Kind kinds[] = {
        {m_user->film_luts_dir(false), m_user->film_luts_dir(true), m_user->film_luts_cache_dir(),
         m_user->film_storage()},
        {m_user->print_luts_dir(false), m_user->print_luts_dir(true),
         m_user->print_luts_cache_dir(), m_user->print_storage()},
    };
    for (const Kind& kind : kinds) {
        for (const std::string& name : list_lut_files(kind.folder)) {
            // Looked at before each package, so stop() takes effect between two files and the
            // records already written stay.
            if (m_cancelled) {
                throw network::ServiceError(failed("Installation cancelled"));
            }
            const expected<platform::MlutPackage> package = platform::MlutPackage::load(
                join(kind.folder, name), m_packageKey, kind.cache, false);
            if (!package) {
                report.failures.emplace_back(package.error().code,
                                             with_name(package.error(), name));
                continue;
            }
            const Error written =
                kind.storage->update(record_from_mlut(*package, join(kind.relative, name)), false);
            if (written.code) {
                report.failures.emplace_back(written.code, with_name(written, name));
            }
        }
    }

    const std::string references_path =
        join(join(m_user->container_dir(), "LUTs"), "references.json");
    ::morvanta::camera::References references;
    // Comes after film and print, so those records are already updated if this throws. The camera
    // packages are not reached then.
    try {
        references = references_of(references_path);
    } catch (const std::exception& error) {
        throw network::ServiceError(
            failed("Camera references unreadable: " + references_path + ": " + error.what()));
    }
    platform::camera::ProfileStorage* cameras = m_user->camera_storage();
    // A failure to store the references is reported but does not keep the camera profiles from
    // being registered.
    if (const Error set = cameras->set_references(references); set.code) {
        report.failures.push_back(set);
    }
    const std::string folder = m_user->camera_luts_dir(false);
    const std::string relative = m_user->camera_luts_dir(true);
    for (const std::string& name : list_lut_files(folder)) {
        if (m_cancelled) {
            throw network::ServiceError(failed("Installation cancelled"));
        }
        const expected<platform::ClutPackage> package = platform::ClutPackage::load(
            join(folder, name), m_packageKey, m_user->camera_luts_cache_dir(), false);
        if (!package) {
            report.failures.emplace_back(package.error().code, with_name(package.error(), name));
            continue;
        }
        const Error written = cameras->update(record_from_clut(*package, join(relative, name)));
        if (written.code) {
            report.failures.emplace_back(written.code, with_name(written, name));
        }
    }
    return report;
}

} // namespace morvanta::common::profile
