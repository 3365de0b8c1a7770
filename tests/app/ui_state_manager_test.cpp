// The UI state store: one-shot change flags, notifications without a window, the display
// profiles read once per change of screen, and the start-up check of the saved preset selection.
#include "app/ui_state_manager.h"
#include "tests/app/temp_data_root.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <vector>

namespace {

using UiStateStore = morvanta::test::TempDataRoot;

// Drives the UI state manager over a settings store in a temporary data root and records what its
// observables deliver. Tests edit the settings in place and publish, or report screens and
// notifications, and then compare the recorded values and their order. The subscriptions are
// declared after the manager and the recording vectors, so they are destroyed before either. The
// last test needs none of this: it calls initializeUiState on a plain UIState.
TEST_F(UiStateStore, AChangeFlagTravelsInExactlyOneEmission) {
    SettingsStore store;
    UIStateManager manager(store);
    std::vector<UIState> seen;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(
        manager.uiStateObservable().subscribe([&](const UIState& s) { seen.push_back(s); }));

    // A reference into the settings themselves: the edits below reach the subscriber only when the
    // state is published.
    auto& editor = manager.settings().settings().ui.editor;
    editor.presetsChanged = true;
    editor.thumbnailSizeChanged = editor.thumbnailLayoutChanged = true;
    editor.zoomMode = 2;
    editor.zoomModeChanged = true;
    editor.tools.sourceLocked = true;
    manager.publishUiState();
    // Nothing is edited in between, so any flag still set in this second emission would have been
    // left over from the first.
    manager.publishUiState();

    // Two publications give two entries, so neither subscribing nor editing emits a state by
    // itself.
    ASSERT_EQ(seen.size(), 2u);
    const auto flags = [](const UIState& s) {
        const auto& e = s.editor;
        return std::vector<bool>{e.presetsChanged, e.thumbnailSizeChanged, e.thumbnailLayoutChanged,
                                 e.zoomModeChanged};
    };
    EXPECT_EQ(flags(seen[0]), std::vector<bool>(4, true));
    EXPECT_EQ(flags(seen[1]), std::vector<bool>(4, false));
    // Modes and locks are state, not flags: they stay.
    EXPECT_EQ(seen[1].editor.zoomMode, 2);
    EXPECT_TRUE(seen[1].editor.tools.sourceLocked);
    // The flags are cleared in the store as well, not just in the emitted copy; otherwise the next
    // publication would carry them again.
    EXPECT_EQ(flags(store.settings().ui), std::vector<bool>(4, false));
}

TEST_F(UiStateStore, PublishingHandsTheClippingSwitchToRenderThreads) {
    SettingsStore store;
    UIStateManager manager(store);
    store.settings().ui.settings.clipping = true;
    // The edit alone does not reach renderClipping(); the value is handed over by publishing.
    EXPECT_FALSE(store.renderClipping());
    manager.publishUiState();
    EXPECT_TRUE(store.renderClipping());
}

TEST_F(UiStateStore, WithoutAWindowANotificationIsOnlyEmitted) {
    SettingsStore store;
    UIStateManager manager(store);
    int presented = 0;
    // The presenter only counts its calls. It is set here, so the count of 0 below comes from the
    // absent window and not from an absent presenter.
    manager.setNotificationPresenter([&](QObject*, const std::string&) { ++presented; });
    std::vector<std::string> texts;
    std::vector<int> refreshes;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(manager.notificationObservable().subscribe(
        [&](const std::string& t) { texts.push_back(t); }));
    subscriptions.add(
        manager.presetsRefreshObservable().subscribe([&](int v) { refreshes.push_back(v); }));
    manager.showNotification("Saved");
    manager.firePresetsRefresh();
    EXPECT_EQ(texts, std::vector<std::string>{"Saved"});
    EXPECT_EQ(refreshes, std::vector<int>{0});
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(manager.mainWindow(), nullptr);
    EXPECT_EQ(manager.currentScreenName(), "");
    // These are the values before a window or screen is set: an empty name, a ratio of 2 and mode
    // 0.
    EXPECT_EQ(manager.devicePixelRatio(), 2.0f);
    EXPECT_EQ(manager.editorMode(), 0);
}

// The windowing system tells a screen more than once (a show, a move within it); the display
// profiles are read again only when it is another screen, and its name is emitted then.
TEST_F(UiStateStore, TheDisplayProfilesAreReloadedOncePerChangeOfScreen) {
    SettingsStore store;
    UIStateManager manager(store);
    // setMainWindow accepts a plain QObject, so the test needs no real window.
    QObject window;
    manager.setMainWindow(&window);
    // The reloader and the subscriber write to the same list, which also fixes their order: reload
    // first, then the screen name.
    std::vector<std::string> events;
    // Reading the name inside the callback shows that the manager has already stored the new
    // screen when the reload runs.
    manager.setDisplayProfileReloader(
        [&] { events.push_back("reload for " + manager.currentScreenName()); });
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(manager.screenObservable().subscribe(
        [&](const std::string& name) { events.push_back("screen " + name); }));
    // The window shown on its first screen: stored, nothing read.
    manager.setScreen("Left", 1.0f);
    // The first "Left" reloads although setScreen already stored that name, because no profiles
    // were read then. The second is skipped, "Right" reloads once, and the return to "Left"
    // reloads again: three reloads, six events.
    for (const char* screen : {"Left", "Left", "Right", "Right", "Left"}) {
        manager.screenChanged(screen, 2.0f);
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"reload for Left", "screen Left", "reload for Right",
                                        "screen Right", "reload for Left", "screen Left"}));
    EXPECT_EQ(manager.currentScreenName(), "Left");
    EXPECT_EQ(manager.devicePixelRatio(), 2.0f);
}

TEST(InitializeUiState, AnUnknownSortingOrCategoryBecomesTheDefault) {
    const std::vector<std::string> sorts{"Newer First", "Older First", "A-Z"};
    const std::vector<std::string> categories{"all", "bw", "favorites"};
    // Sorting and category are judged separately: "gone" with "bw" replaces only the sorting,
    // "A-Z" with "gone" only the category. An empty string is in neither list and so becomes the
    // default too.
    const struct {
        const char* sorting;
        const char* category;
        const char* sortingAfter;
        const char* categoryAfter;
    } rows[] = {
        {"Older First", "bw", "Older First", "bw"},
        {"gone", "bw", "Newer First", "bw"},
        {"A-Z", "gone", "A-Z", "all"},
        {"", "", "Newer First", "all"},
        {"a-z", "BW", "Newer First", "all"}, // keys match exactly
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.sorting) + " / " + row.category);
        UIState state;
        state.editor.selection.presetSorting = row.sorting;
        state.editor.selection.presetCategory = row.category;
        initializeUiState(state, sorts, "Newer First", categories, "all");
        EXPECT_EQ(state.editor.selection.presetSorting, row.sortingAfter);
        EXPECT_EQ(state.editor.selection.presetCategory, row.categoryAfter);
    }
}

} // namespace
