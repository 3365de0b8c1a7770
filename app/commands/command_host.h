// What the commands read of the application and ask of it: the live state their predicates test,
// the notice of every UI-state or edit-settings emission (which refreshes the enabled states), the
// toast and the main window. Start-up installs the one over the application's stores. GUI thread.
#pragma once

#include "app/edit_settings.h"
#include "core/rx/disposable.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace commands {

// What Apply takes from the current edit context.
struct ApplyInput {
    std::string path;      // the file the editor was started with
    cv::Mat workingSource; // the loaded image after crop, in the working space; empty until loaded
    int bitDepth = 8;      // of the working source: 16 or 8
    EditSettings settings; // a copy
};

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // UIState's editorMode; 0 is idle.
    virtual int editorMode() const = 0;
    // The left panel ("function" of the editor's panels), e.g. "Function Presets".
    virtual std::string leftPanel() const = 0;
    // The head of the editor's selection: the selected preset id, empty when none.
    virtual std::string selectedPresetId() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // A preset shipped with the program.
    virtual bool isBrandedPreset(const std::string& id) const = 0;
    // One of the two built-in entries, Last Edits and Original.
    virtual bool isBuiltinPreset(const std::string& id) const = 0;
    // An edit context with a renderer is current.
    virtual bool imageOpen() const = 0;

    // Calls `onChange` after every UI-state and edit-settings emission; the subscriptions go into
    // `subscriptions`, which ends them.
    virtual void subscribeChanges(std::function<void()> onChange,
                                  morvanta::rx::CompositeDisposable& subscriptions) = 0;
    virtual void showNotification(const std::string& text) = 0;
    // The main window registered with the UI state store; null when none is.
    virtual QWidget* mainWindow() const = 0;
    // Tells the user why something failed (a message dialog).
    virtual void showError(const std::string& text) = 0;

    // Nothing when no edit context with a renderer is current.
    virtual std::optional<ApplyInput> applyInput() const = 0;
    // The film engine over the whole image: CV_32FC4 RGBA in, the rendered CV_32FC4 out, empty
    // when it produced nothing; a standard exception when processing fails.
    virtual cv::Mat renderFullResolution(const cv::Mat& rgba, const morvanta::State& state) = 0;
    // The state's profiles bound to the user's storages before rendering.
    virtual void bindProfiles(morvanta::State& state) = 0;
    // Display captions; empty when the id is unknown or none is chosen.
    virtual std::string filmCaption(const std::string& id) const = 0;
    virtual std::string printCaption(const std::string& id) const = 0;
    // The version shown to users.
    virtual std::string appVersionString() const = 0;
    // Stores the state as the last-state preset the next image starts from.
    virtual bool saveLastState(const morvanta::State& state) = 0;
};

} // namespace commands
