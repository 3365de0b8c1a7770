/*
 * Checks that the updater program is there, runs it on a pooled thread and holds the caller in a
 * nested event loop until the run is over. Two results come back by separate ways: the run's own
 * error through a future, the program's exit status through the launcher's callback, which is
 * posted to the application object. Only that callback leads to `finished`, so a program that
 * could not be set up reloads nothing.
 */
#include "ui/stock_updater_launch.h"

#include "app/app_paths.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/ui_state_manager.h"
#include "core/rx/hand_over.h"
#include "platform/core_assets_manager.h"
#include "platform/launcher.h"
#include "platform/user.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <system_error>

namespace {

constexpr const char* kTag = "[Core Tools]";
constexpr const char* kProductTitle = "Morvanta Film Ps/Lr";

void logError(const std::string& what, const std::string& detail) {
    Logger::instance().log("*ERROR*", kTag, what, detail);
}

} // namespace

// An empty id still takes its place after -c, so the list has seven elements whatever the
// container.
std::vector<std::string> stockUpdaterArguments(const std::string& containerId) {
    return {"-c", containerId, "-l", kProductTitle, "-t", kProductTitle, "-p"};
}

bool checkHelperExists(const std::string& path, const QString& displayName) {
    std::error_code error;
    // The error_code overload does not throw: a directory, or a path that cannot be examined,
    // counts as missing.
    if (std::filesystem::is_regular_file(path, error)) {
        return true;
    }
    Logger::instance().log("*ERROR*", kTag, "Helper bundle not found:", displayName.toStdString(),
                           "at", path);
    showErrorMessage(
        QString("%1 was not found at the expected location.\n\nPlease reinstall the %2.")
            .arg(displayName, QCoreApplication::translate("Updater", "Morvanta plugin")));
    return false;
}

void runStockUpdater(const std::string& path, const std::string& containerId, QWidget* window,
                     QObject* context, std::function<void()> finished) {
    try {
        auto launcher = std::make_shared<morvanta::platform::Launcher>();
        if (const morvanta::Error error = launcher->set_program(path); error.code) {
            logError("Stock Updater error", error.message());
            return;
        }
        launcher->set_arguments(stockUpdaterArguments(containerId));
        QPointer<QObject> target(context);
        launcher->set_callback([target, finished](int, int status) {
            // Goes to the application object, not to `context`, so a failure status is logged even
            // when the context has been destroyed.
            morvanta::rx::post_queued(QCoreApplication::instance(), [target, finished, status] {
                if (target && finished) {
                    finished();
                }
                // The updater told each failure in its window; the editor says the run as a
                // whole did not succeed, so that closing the window is no sign of success.
                if (status > 0) {
                    logError("Stock Updater ended with status", std::to_string(status));
                    if (target) {
                        showErrorMessage(QCoreApplication::translate(
                                             "Updater",
                                             "Not every profile could be updated (the updater "
                                             "ended with status %1). The profiles you had are "
                                             "kept; run Update Film Profiles again later.")
                                             .arg(status));
                    }
                }
            });
        });

        // The window stays on screen and paints; it takes no input until the updater is gone.
        QPointer<QWidget> blocked(window);
        // Held by a QPointer because the nested loop can run code that destroys the window.
        if (blocked) {
            blocked->setEnabled(false);
        }
        QEventLoop loop;
        std::future<morvanta::Error> run = morvanta::rx::run_pooled([launcher, waiting = &loop] {
            // The loop is left however the run ends; it outlives the run, whose end it waits for.
            struct Wake {
                QEventLoop* loop;
                ~Wake() {
                    // Queued, because a quit called before exec() has begun would be lost. The
                    // destructor posts it while the lambda unwinds, so after an exception too, and
                    // shortly before the future becomes ready.
                    morvanta::rx::post_queued(loop, [loop = loop] { loop->quit(); });
                }
            } wake{waiting};
            return launcher->run(0);
        });
        // A quit posted between this check and exec() waits in the queue and ends the loop once it
        // starts.
        if (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            loop.exec();
        }
        // Input comes back before get(), which waits for the result and rethrows what the run
        // threw.
        if (blocked) {
            blocked->setEnabled(true);
        }
        if (const morvanta::Error error = run.get(); error.code) {
            logError("Stock Updater error", error.message());
        }
    } catch (const std::system_error& error) {
        // system_error derives from exception, so its handler has to come first.
        logError("Stock updater system error", error.what());
    } catch (const std::exception& error) {
        logError("Stock updater error", error.what());
    } catch (...) {
        logError("Stock updater error", "Undefined");
    }
}

void showWidget_StockUpdater(UIStateManager& ui, ProcessingGuard& guard,
                             morvanta::platform::CoreAssetsManager& films) {
    const std::string path = updaterExecutablePath();
    if (!checkHelperExists(path, QCoreApplication::translate("Updater", "Stock Updater"))) {
        return;
    }
    // Without a user the updater still starts, with an empty id.
    const std::string container = films.user() ? films.user()->container_id() : std::string();
    // The window is also the context: when it is null the updater runs, but nothing is reloaded
    // afterwards.
    QWidget* window = qobject_cast<QWidget*>(ui.mainWindow());
    runStockUpdater(path, container, window, window, [&ui, &guard, &films] {
        // Profiles may still be missing: the gate may ask again.
        guard.profilesPromptShown = false;
        // Reloaded before publishing, so that whoever answers the publication finds the new
        // profiles.
        films.reload();
        ui.publishUiState();
    });
}
