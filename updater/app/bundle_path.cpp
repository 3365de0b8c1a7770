/*
 * Fetches the profiles as one bundle in place of the checks and downloads per kind. The work
 * starts from the container the camera manager has open, so on_container must have set that
 * manager first. The calling thread builds a bundle manager, signs in through a REST client and
 * waits for the token. The download then goes on through callbacks, and its completion installs
 * the file and requests the three verifications. The bundle manager and the client are shared with
 * the stopping code under m_bundleMutex, and m_stopped is looked at again after the long waits in
 * the completion callback.
 */
#include "updater/app/bundle_path.h"

#include "platform/rest_client.h"
#include "platform/user.h"
#include "updater/app/fetcher_state.h"
#include "updater/engine/bundle_updates_manager.h"
#include "updater/engine/camera_updates_manager.h"
#include "updater/engine/service_error.h"

#include <QFuture>

#include <iostream>

namespace morvanta::platform::fetcher {

namespace {

using common::profile::BundleUpdateReport;
using common::profile::BundleUpdatesManager;

Error bundle_error(std::string text) {
    return Error(make_error_code(ErrorCode::failed), std::move(text));
}

// A settled future's value, or the Error its rejection carries.
template <class T>
expected<T> settled(QFuture<T> future) {
    // The two exception types that carry an Error are caught ahead of the general one, so their
    // own code reaches the caller. Other standard exceptions keep only their text, under
    // ErrorCode::failed.
    try {
        future.waitForFinished();
        return future.result();
    } catch (const network::ServiceError& failure) {
        return std::unexpected(failure.error());
    } catch (const RestClientError& failure) {
        return std::unexpected(failure.error());
    } catch (const std::exception& failure) {
        return std::unexpected(bundle_error(failure.what()));
    }
}

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// One error for each kind of trouble the installation passed over, so none goes unseen.
void report_passed_over(state& self, const BundleUpdateReport& report) {
    if (!report.refused_entries.empty()) {
        std::string text = "Bundle entries refused:";
        for (const std::string& entry : report.refused_entries) {
            text += "\n" + entry;
        }
        // The refused entries go out as one record with a line for each, while the failures below
        // go out one by one with their own codes.
        self.report_error({"", bundle_error(text)});
    }
    for (const Error& failure : report.failures) {
        self.report_error({"", failure});
    }
}

} // namespace

void state::stop_bundle() {
    std::shared_ptr<BundleUpdatesManager> manager;
    {
        // The lock covers only the copy of the pointer. The copy keeps the manager alive while
        // stop() runs without the mutex held.
        const std::lock_guard lock(m_bundleMutex);
        manager = m_bundleManager;
    }
    if (manager) {
        manager->stop();
    }
}

void state::download_profiles_bundle() {
    if (!m_cameraManager) {
        report_error({"", bundle_error("Update manager has been failed")});
        return;
    }
    const expected<nlohmann::json> stored = m_cameraManager->user().get(updater::kAccountUrlKey);
    // A failed read and a value that is not a string end the run alike, since the bundle's address
    // and the client's base are both built from this text.
    if (!stored || !stored->is_string()) {
        report_error(
            {"", bundle_error(std::string("No account service address in the container (") +
                              updater::kAccountUrlKey + ")")});
        return;
    }
    const std::string base = stored->get<std::string>();
    say("url: " + base);

    std::shared_ptr<User> user;
    try {
        // A User object of its own on the same container, shared by the bundle manager and the
        // client.
        user = std::make_shared<User>(m_cameraManager->user().container_id(), std::string(), 0);
    } catch (const std::exception& failure) {
        report_error({"", bundle_error(failure.what())});
        return;
    }
    auto manager = std::make_shared<BundleUpdatesManager>(base + updater::kBundleName, user,
                                                          std::string(), m_settings.package_key);
    if (!m_settings.ca_file.empty()) {
        manager->set_ca_file(m_settings.ca_file);
    }
    common::profile::BundleLimits limits;
    limits.entry_bytes = m_settings.bundle_entry_bytes;
    limits.total_bytes = m_settings.bundle_total_bytes;
    limits.download_bytes = m_settings.bundle_download_bytes;
    limits.entry_count = m_settings.bundle_entry_count;
    manager->set_limits(limits);
    std::shared_ptr<BundleUpdatesManager> previous;
    {
        const std::lock_guard lock(m_bundleMutex);
        // The new manager is in place before the old one is stopped, so a stop_bundle() from here
        // on reaches the new one. The old one is stopped outside the lock.
        previous = std::exchange(m_bundleManager, manager);
    }
    if (previous) {
        previous->stop();
    }

    const std::shared_ptr<RestClient> client =
        RestClient::create(base, user, m_settings.client_name, 60);
    if (!client) {
        report_error({"", bundle_error("The account service client could not be made")});
        return;
    }
    if (!m_settings.ca_file.empty()) {
        client->transport().set_ca_file(m_settings.ca_file);
    }
    client->transport().set_reply_limit(static_cast<std::size_t>(m_settings.reply_bytes));
    {
        // stop() sets m_stopped before it takes this mutex. Either it finds the client stored here
        // and cancels it, or the flag is already visible here and the client is cancelled before
        // the sign-in.
        const std::lock_guard lock(m_bundleMutex);
        m_bundleClient = client;
        if (m_stopped) {
            client->transport().cancel();
        }
    }
    const expected<std::string> token = settled(client->login());
    if (!token) {
        report_error({"", token.error()});
        return;
    }
    manager->set_token(*token);

    // The completion callback gets a weak pointer, so handing it to the manager does not make the
    // manager keep itself alive.
    std::weak_ptr<BundleUpdatesManager> weak = manager;
    manager->download(
        [this](float percent) {
            // Converting a negative float to an unsigned integer is undefined, so it becomes 0
            // first. The fraction is cut off: 41.7 gives 41.
            bundle_progress.on_next({static_cast<std::uint64_t>(percent < 0.0f ? 0.0f : percent)});
        },
        [this, weak, client, base](QFuture<std::string> done) {
            const expected<std::string> path = settled(done);
            // After a stop a finished download is discarded unreported, because nobody will
            // install it.
            if (m_stopped) {
                if (path) {
                    network::BundleDownload::discard(*path);
                }
                return;
            }
            if (!path) {
                report_error({"", path.error()});
                return;
            }
            say("Completed with: " + *path);
            const std::shared_ptr<BundleUpdatesManager> held = weak.lock();
            if (!held) {
                network::BundleDownload::discard(*path);
                return;
            }
            const expected<BundleUpdateReport> installed = settled(held->update_container(*path));
            // A stop during the installation ends the step before the mode is written and before
            // verification is requested.
            if (m_stopped) {
                return;
            }
            if (!installed) {
                report_error({"", installed.error()});
                return;
            }
            say("Updated container");
            // Only an installed bundle makes the next run take this path again.
            client->set_endpoint(base, updater::kBundleMode);
            report_passed_over(*this, *installed);
            // The counts are read after the installation, so each request carries the number of
            // profiles then stored.
            const User& stored_in = *held->user();
            dispatch(kind_verify_films, stored_in.film_storage()->get_profile_ids().size());
            dispatch(kind_verify_prints, stored_in.print_storage()->get_profile_ids().size());
            dispatch(kind_verify_cameras, stored_in.camera_storage()->get_profiles().size());
        });
}

} // namespace morvanta::platform::fetcher
