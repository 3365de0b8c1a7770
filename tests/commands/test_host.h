// A command host whose state the test sets; changes are published on a subject, as the stores do.
#pragma once

#include "commands/command_host.h"
#include "core/rx/subject.h"
#include "tests/pipeline/test_icc_profiles.h"
#include "tests/presets/test_catalog.h"
#include "tests/support/event_loop.h"

#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace morvanta::test {

// The application of the test program, made by qt_environment.cpp before the first test and
// destroyed after the last (at exit it would outlive the platform its input devices belong to).
inline QApplication& application() {
    // Works only between SetUp and TearDown of the test environment, because instance() returns
    // null when no application exists and the result is dereferenced unchecked. The static_cast
    // also relies on that instance being a QApplication, not a plain QCoreApplication.
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

using morvanta::testing::waitFor;

// Stands in for the real host in two ways: queries return the public fields below, and requests
// are logged in vectors that a test can inspect. Assigning a field tells nobody; a test that
// changes state and wants the commands to react must call publish() afterwards.
class TestHost : public commands::CommandHost {
public:
    int mode = 0;
    std::string panel = "Function Presets";
    std::string selected;
    bool undoable = false;
    bool redoable = false;
    std::set<std::string> branded;
    // These two ids count as builtin from the start, so a test needs to add only further ones.
    std::set<std::string> builtin{"last_edits", "original"};
    bool open = false;
    QWidget* window = nullptr;

    std::vector<std::string> notifications;
    std::vector<std::string> errors;
    // Called after the text has been added to `notifications`, so the callback already finds it
    // there. Left empty, nothing extra runs.
    std::function<void()> onNotification; // runs inside showNotification

    std::optional<commands::ApplyInput> input;
    // Replaces the rendering when set; otherwise renderFullResolution returns a copy of its input.
    std::function<cv::Mat(const cv::Mat&, const morvanta::State&)> render;
    std::vector<morvanta::State> rendered;
    // Filled by saveLastState. It is separate from `lastState`, which loadLastState returns, so a
    // saved state is not loaded back unless the test copies it over.
    std::vector<morvanta::State> lastStates;

    // What the actions change and ask; the calls are recorded in order in `calls`.
    UIState ui;
    LastOperations last;
    // Holds the current settings, while `setEdits` keeps the whole history of calls. It is empty
    // until the test or setEditSettings fills it.
    std::optional<EditSettings> edit;
    struct SetEdit {
        EditSettings settings;
        bool notify;
        bool skipToolRefresh;
    };
    std::vector<SetEdit> setEdits;
    std::vector<morvanta::State> appliedPresets;
    std::optional<morvanta::State> lastState;
    std::vector<morvanta::Preset> presets;
    // What the host's presets are read and written over; its container is never written.
    TestCatalog catalog{std::filesystem::temp_directory_path() / "command-test-container"};
    std::string savedPresetFolder; // saveNewPreset writes here; empty: it fails
    int deleteResult = 0;
    std::set<std::string> favorites;
    bool filmProfiles = true;
    // Some entries are a bare word and others carry an id, such as "undo" and "delete a".
    // Notifications, errors, confirmations, dialogs and URLs go to their own vectors, so their
    // order relative to these calls is not kept.
    std::vector<std::string> calls;
    std::vector<bool> publishedPresetsChanged;
    std::vector<std::string> confirmations;
    std::vector<std::pair<std::string, std::string>> presetInfoAsked;
    // Empty by default, so askPresetInfo returns no answer unless the test supplies one.
    std::optional<commands::PresetInfo> presetInfoAnswer;
    bool confirmAnswer = true;
    std::vector<std::string> fileDialogPaths; // the proposed path or start folder
    // Shared by the save and the open dialog, so a test that goes through both must change it in
    // between to get different answers.
    std::string fileAnswer;
    std::vector<std::string> urls;
    std::vector<commands::HotkeySheetGroup> hotkeyRows; // the last sheet shown

    UIState& uiState() override { return ui; }
    LastOperations& lastOperations() override { return last; }
    // Records the flag before clearing it, since the other order would log false each time. With
    // presetsChanged set once, two calls in a row log true, then false. This does not notify the
    // subscribers of publish().
    void publishUiState() override {
        calls.push_back("publish");
        publishedPresetsChanged.push_back(ui.editor.presetsChanged);
        ui.editor.presetsChanged = false;
    }
    void firePresetsRefresh() override { calls.push_back("presetsRefresh"); }
    std::optional<EditSettings> currentEditSettings() const override { return edit; }
    void setEditSettings(const EditSettings& settings, bool notify, bool skipToolRefresh) override {
        calls.push_back("setEdit");
        setEdits.push_back({settings, notify, skipToolRefresh});
        edit = settings;
    }
    void applyPreset(const morvanta::State& state) override {
        calls.push_back("applyPreset");
        appliedPresets.push_back(state);
    }
    // Uses the same film id as defaultFilmProfileId(); keep the two equal so that the default
    // state and the default profile agree.
    morvanta::State defaultState() const override {
        morvanta::State state;
        state.film.profile.id = "default-film";
        return state;
    }
    std::optional<morvanta::State> loadLastState() override { return lastState; }
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    // Returns a copy of the first entry with this id, so changing the result leaves `presets` as
    // it was.
    std::optional<morvanta::Preset> findPreset(const std::string& id) override {
        for (const morvanta::Preset& preset : presets) {
            if (preset.id == id) {
                return preset;
            }
        }
        return std::nullopt;
    }
    bool saveNewPreset(morvanta::Preset& preset) override {
        calls.push_back("saveNewPreset");
        if (savedPresetFolder.empty()) {
            return false;
        }
        // The number is the count of presets before this one is added: with folder "/tmp/p" and
        // two presets, the id becomes "/tmp/p/2.mvpreset". Names stay distinct as long as the list
        // only grows. The id doubles as the file path, and the caller's preset receives it even if
        // the save below fails.
        preset.id = savedPresetFolder + "/" + std::to_string(presets.size()) + ".mvpreset";
        // Writes a real file, so the folder has to be writable. The preset joins the list only
        // after this succeeds, which keeps findPreset from returning one that was not saved.
        if (!preset.save(preset.id, catalog)) {
            return false;
        }
        presets.push_back(preset);
        return true;
    }
    // Only logs the request and returns the prepared result; `presets` and the file stay, so
    // findPreset still finds the id afterwards.
    int deletePreset(const std::string& id) override {
        calls.push_back("delete " + id);
        return deleteResult;
    }
    bool isFavoritePreset(const std::string& id) const override { return favorites.contains(id); }
    void setFavoritePreset(const std::string& id, bool favorite) override {
        // The entry is the same for adding and removing; look at `favorites` to tell which one
        // happened. Repeating a request leaves the set unchanged but is logged again.
        calls.push_back("favorite " + id);
        if (favorite) {
            favorites.insert(id);
        } else {
            favorites.erase(id);
        }
    }
    bool hasFilmProfiles() const override { return filmProfiles; }
    std::string defaultFilmProfileId() const override { return "default-film"; }
    std::optional<commands::PresetInfo> askPresetInfo(const std::string& presetName,
                                                      const std::string& authorName) override {
        presetInfoAsked.emplace_back(presetName, authorName);
        return presetInfoAnswer;
    }
    bool confirm(const std::string& text) override {
        confirmations.push_back(text);
        return confirmAnswer;
    }
    std::string askSaveFileName(const std::string&, const std::string& path,
                                const std::string&) override {
        fileDialogPaths.push_back(path);
        return fileAnswer;
    }
    std::string askOpenFileName(const std::string&, const std::string& folder,
                                const std::string&) override {
        fileDialogPaths.push_back(folder);
        return fileAnswer;
    }
    void showPreferences() override { calls.push_back("preferences"); }
    void showHotkeys(const std::vector<commands::HotkeySheetGroup>& rows) override {
        calls.push_back("hotkeys");
        hotkeyRows = rows;
    }
    void openUrl(const std::string& url) override { urls.push_back(url); }
    void runProfileUpdater() override { calls.push_back("updater"); }
    void checkForUpdates() override { calls.push_back("updateCheck"); }

    // Tells the commands that the state changed, as an emission of a store does.
    void publish() { m_changes.on_next(0); }

    int editorMode() const override { return mode; }
    std::string leftPanel() const override { return panel; }
    std::string selectedPresetId() const override { return selected; }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    bool isBrandedPreset(const std::string& id) const override { return branded.contains(id); }
    bool isBuiltinPreset(const std::string& id) const override { return builtin.contains(id); }
    bool imageOpen() const override { return open; }
    void subscribeChanges(std::function<void()> onChange,
                          morvanta::rx::CompositeDisposable& subscriptions) override {
        // The emitted value is dropped, as it only signals that something changed. The lambda
        // holds its own copy of onChange, and the subscription is handed to the caller's
        // `subscriptions`, which governs how long it lasts.
        subscriptions.add(m_changes.subscribe([onChange](const int&) { onChange(); }));
    }
    void showNotification(const std::string& text) override {
        notifications.push_back(text);
        if (onNotification) {
            onNotification();
        }
    }
    QWidget* mainWindow() const override { return window; }
    void showError(const std::string& text) override { errors.push_back(text); }

    std::optional<commands::ApplyInput> applyInput() const override { return input; }
    cv::Mat renderFullResolution(cv::Mat rgba, const morvanta::State& state) override {
        // Logged before rendering, so the state is on record even if `render` throws.
        rendered.push_back(state);
        // The clone gives the result its own pixels; returning `rgba` itself would share the
        // buffer with the caller's image, because copying a cv::Mat does not copy its data.
        return render ? render(rgba, state) : rgba.clone();
    }
    // Leaves the state untouched, so tests see the profile ids exactly as they were set.
    void bindProfiles(morvanta::State&) override {}
    const morvanta::PresetCatalog& presetCatalog() const override { return catalog; }
    IccProfileManager& iccProfiles() override { return morvanta::test::testIccProfiles(); }
    std::string filmCaption(const std::string& id) const override {
        // An empty id gives an empty caption instead of a lone prefix; "default-film" gives "Film
        // default-film".
        return id.empty() ? "" : "Film " + id;
    }
    std::string printCaption(const std::string& id) const override {
        return id.empty() ? "" : "Print " + id;
    }
    std::string appVersionString() const override { return "3.0.0"; }
    // Reports success each time and keeps every state in order, so a test can check both how often
    // and what was saved.
    bool saveLastState(const morvanta::State& state) override {
        lastStates.push_back(state);
        return true;
    }

private:
    // Carries an int only because the subject needs a value type; publish() sends 0 each time.
    morvanta::rx::PublishSubject<int> m_changes;
};

} // namespace morvanta::test
