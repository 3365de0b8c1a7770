// The engine of the bundle path: downloads the profile bundle on a thread of its own, installs
// it into the per-user container and registers every LUT package of the three folders in the
// film, print and camera databases, as if the profiles had been downloaded one by one. The
// manager owns its transfer thread: destroying it cancels the transfer and waits for it.
#pragma once

#include "platform/user.h"
#include "updater/engine/bundle_download.h"
#include "updater/engine/bundle_installer.h"

#include <QFuture>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::common::profile {

// What an installation left to report besides success: entries the archive was refused, and
// packages that did not load or whose row the storage refused (each skipped, the rest kept).
struct BundleUpdateReport {
    std::vector<std::string> refused_entries;
    std::vector<Error> failures;
    std::size_t installed_files = 0;
};

class BundleUpdatesManager {
public:
    BundleUpdatesManager(std::string bundle_url, std::shared_ptr<platform::User> user,
                         std::string access_token, std::vector<std::uint8_t> package_key);
    ~BundleUpdatesManager();

    BundleUpdatesManager(const BundleUpdatesManager&) = delete;
    BundleUpdatesManager& operator=(const BundleUpdatesManager&) = delete;

    // What runs on the transfer thread once the download's future is settled.
    using Continuation = std::function<void(QFuture<std::string>)>;

    // Returns at once. The future is settled on the transfer thread with the downloaded file's
    // path, or rejected with a network::ServiceError; `then` (in place before the thread starts)
    // is then called there with it. One download at a time: a second call while one runs is
    // rejected.
    QFuture<std::string> download(std::function<void(float)> progress, Continuation then = {});

    // Installs the bundle and registers the packages on the calling thread; the bundle file and
    // its private folder are removed afterwards. Rejected (network::ServiceError) when the
    // installation fails, when "LUTs/references.json" is missing or unreadable, or when cancelled.
    QFuture<BundleUpdateReport> update_container(const std::string& bundle_path);

    void set_token(std::string access_token);
    void set_ca_file(std::string path);
    void set_limits(const BundleLimits& limits);
    void set_download_options(const network::BundleDownloadOptions& options);

    // Aborts a running transfer or installation; joins the transfer thread unless called on it.
    void stop();

    const std::shared_ptr<platform::User>& user() const { return m_user; }

    // The regular files directly in `folder` whose names end in "mlut" or "clut"; a folder that
    // cannot be listed gives a line on the standard error stream and what was listed until then.
    static std::vector<std::string> list_lut_files(const std::string& folder);

private:
    BundleUpdateReport register_luts();

    const std::string m_bundleUrl;
    const std::shared_ptr<platform::User> m_user;
    const std::vector<std::uint8_t> m_packageKey;

    std::mutex m_mutex;
    std::string m_accessToken;
    network::BundleDownloadOptions m_options;
    BundleLimits m_limits;
    std::thread m_thread;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_running{false};
};

} // namespace morvanta::common::profile
