// Runs the profile updater for the editor's data container and reloads the film profiles when
// it has ended. The wait runs off the GUI thread while the main window, disabled, keeps
// painting. GUI thread.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QObject;
class UIStateManager;
struct ProcessingGuard;
class QWidget;

namespace morvanta::platform {
class CoreAssetsManager;
}

// The updater's arguments for a container, in their order.
std::vector<std::string> stockUpdaterArguments(const std::string& containerId);

// True when a file exists at the path; otherwise logs, tells the user and returns false.
bool checkHelperExists(const std::string& path, const QString& displayName);

// Starts the program, waits for its end with `window` (may be null) disabled but painting, then
// posts `finished` to `context`; without a context the completion is dropped. A program that
// cannot be started is logged; one that ends with a failure is logged and, with a context, told
// to the user in a box; `finished` is posted all the same.
void runStockUpdater(const std::string& path, const std::string& containerId, QWidget* window,
                     QObject* context, std::function<void()> finished);

// The "ck.global.ShowUpdateProfiles" action: the updater beside the editor for the container of
// `films`, then the reload of `films`, a new profile prompt of `guard` and a publication of
// `ui`, over its main window; both outlive the run.
void showWidget_StockUpdater(UIStateManager& ui, ProcessingGuard& guard,
                             morvanta::platform::CoreAssetsManager& films);
