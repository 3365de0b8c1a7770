// The editor window over test stores: the workspace's columns and inspector strip, the presets
// panel with its combos, tiles and arrow keys, the toolbar bound to the commands, the window's
// title and pending file, and a screenshot of the whole window.
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/style_sheet.h"
#include "app/ui_state_manager.h"
#include "app/update_check_service.h"
#include "app/version.h"
#include "commands/command_manager.h"
#include "pipeline/preset_preview_renderer.h"
#include "platform/core_assets_manager.h"
#include "presets/presets_manager.h"
#include "tests/app/temp_data_root.h"
#include "tests/commands/test_host.h"
#include "tests/pipeline/test_icc_profiles.h"
#include "tests/presets/test_catalog.h"
#include "tests/ui/still_renderer.h"
#include "ui/combo_box.h"
#include "ui/editor_image_view.h"
#include "ui/editor_toolbar.h"
#include "ui/icon_button.h"
#include "ui/inspector_utility.h"
#include "ui/panel_resizer.h"
#include "ui/scope_engine.h"
#include "ui/tools/tools_panel.h"
#include "ui/utility_tool_header.h"
#include "ui/workspace/editor_document_host.h"
#include "ui/workspace/plugin_main_window.h"
#include "ui/workspace/preset_item.h"
#include "ui/workspace/preset_list.h"
#include "ui/workspace/presets_panel.h"
#include "ui/workspace/presets_tool.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using morvanta::test::waitFor;

// Stands in for the edit manager as the widgets see it. Calls from the widgets are recorded in
// applied and opened, and the test drives the other direction by pushing into the subjects.
// Nothing is processed, so a path in opened means only that the window asked for it.
struct Document : EditorDocumentHost {
    bool open = false;
    bool ready = true;
    std::vector<std::string> applied;
    std::vector<std::string> opened;
    morvanta::rx::PublishSubject<EditSettings> settings;
    // Mutable because notifications is const, yet looking up an event creates its subject on first
    // use. Map elements keep their address as others are added, so subscribing to one event does
    // not disturb another.
    mutable std::map<DocumentEvent, morvanta::rx::PublishSubject<int>> events;
    morvanta::rx::PublishSubject<PixelProbe> probes;
    morvanta::rx::PublishSubject<std::string> failures;

    bool hasCurrentContext() const override { return open; }
    // As the edit manager does: the applied preset's settings go out flagged.
    void applyPreset(const morvanta::Preset& preset) override {
        applied.push_back(preset.caption);
        EditSettings edit;
        // This flag separates a preset's own settings from a later edit. Without it, the settings
        // sent out by a tile click would look like a slider movement and clear the selection just
        // made.
        edit.presetApplied = true;
        settings.on_next(edit);
    }
    morvanta::rx::Observable<EditSettings> settingsObservable() const override {
        return settings.observable();
    }
    morvanta::rx::Observable<int> notifications(DocumentEvent event) const override {
        return events[event].observable();
    }
    morvanta::rx::Observable<PixelProbe> pixelProbes() const override {
        return probes.observable();
    }
    morvanta::rx::Observable<std::string> openFailures() const override {
        return failures.observable();
    }
    bool ensureProcessingReady() override { return ready; }
    // Only the path is noted: open stays as it was and no event follows, so a test that needs a
    // loaded document calls openImage itself.
    void initPluginEdit(const std::string& path) override { opened.push_back(path); }
    void reportOpenFailure(const std::string& path) override { failures.on_next(path); }

    void openImage() {
        // The flag is raised before the event, so a subscriber that asks hasCurrentContext while
        // handling LoadStarted already gets true.
        open = true;
        events[DocumentEvent::LoadStarted].on_next(0);
    }
    // Any edit that did not come from a preset, such as a slider.
    void sliderMoved() { settings.on_next(EditSettings{}); }
    // What the view aids (clipping, the scopes) send: the same look drawn again, no edit.
    void viewRedrawn() {
        EditSettings redraw;
        redraw.viewOnly = true;
        settings.on_next(redraw);
    }
};

// The renderer is null unless a test sets one, so most windows here run without a picture. The UI
// state is a default one and what the view publishes is dropped.
struct ViewHost : EditorViewHost {
    EditorViewRenderer* renderer = nullptr;
    EditorViewRenderer* currentRenderer() override { return renderer; }
    UIState uiState() const override { return {}; }
    void publishZoomMode(int) override {}
    void publishProbe(const ViewProbe&) override {}
};

// Lets a test see whether a scope build got started without building one. One flag answers both
// processingReady and hasDocument, so while it is false the panel has neither. The source, the
// edit state and the engine come back empty.
struct ScopesHost : InspectorHost {
    bool ready = false;
    // Builds that got past the panel's checks ask for the source first.
    int sourcesAsked = 0;
    bool processingReady() override { return ready; }
    bool shuttingDown() override { return false; }
    bool hasDocument() override { return ready; }
    std::shared_ptr<const ScopeSource> currentSource() override {
        // Counted before the null return, so the attempt is visible although it yields no source
        // to render.
        ++sourcesAsked;
        return nullptr;
    }
    std::optional<morvanta::State> editState() override { return std::nullopt; }
    morvanta::State defaultState() override { return {}; }
    UIState uiState() override { return {}; }
    int inspectorMode() override { return 0; }
    void storeInspectorMode(int) override {}
    RenderSnapshot renderSnapshot() override { return {}; }
    std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat&, const RenderSnapshot&) override {
        return nullptr;
    }
    bool runInBackground(std::function<void()> work) override {
        return BackgroundWorkers::instance().run(std::move(work));
    }
};

// A test host with an image open, and the command registry over it that the widgets bind to.
const std::shared_ptr<morvanta::test::TestHost>& commandHost() {
    static const auto host = [] {
        auto made = std::make_shared<morvanta::test::TestHost>();
        made->open = true;
        return made;
    }();
    return host;
}

commands::CommandManager& commandRegistry() {
    // Holds the same host as commandHost, so publishing on that host reaches the widgets bound
    // through this registry. Being static, it outlives each fixture and the widgets in it.
    static commands::CommandManager registry(commandHost());
    return registry;
}

// Owns the stores and services that a panel or a window needs, each built anew for a test. Tests
// open either a lone panel with openPanel or a whole window with buildWindow, then change the UI
// state or push document events, and call settle before looking at the result.
class Workspace : public morvanta::test::TempDataRoot {
protected:
    void SetUp() override {
        // The base runs first because the paths below are built from m_root.
        TempDataRoot::SetUp();
        morvanta::test::application();
        commandRegistry();
        m_catalog = std::make_unique<morvanta::test::TestCatalog>(m_root / "container");
        m_branded = m_root / "branded";
        fs::create_directories(m_branded);
        // Three presets with known captions, written to the folder that the presets manager gets
        // as its branded one. Tests find their tiles by caption and not by a fixed index.
        for (const char* caption : {"Alpha", "Bravo", "Charlie"}) {
            morvanta::Preset preset;
            preset.caption = caption;
            ASSERT_TRUE(preset.save((m_branded / (std::string(caption) + ".mvpreset")).string(),
                                    *m_catalog));
        }
        // The order follows the dependencies: the UI state needs the store, the presets manager
        // needs the UI state and the catalogue, and the previews and edits need those in turn.
        // Moving a line up would dereference a null pointer.
        m_store = std::make_unique<SettingsStore>();
        m_ui = std::make_unique<UIStateManager>(*m_store);
        m_presets = std::make_unique<PresetsManager>(*m_ui, *m_catalog, m_branded.string());
        m_films = std::make_shared<morvanta::platform::CoreAssetsManager>("workspace-test");
        m_previews = std::make_unique<PresetPreviewRenderer>(
            *m_presets, morvanta::test::testIccProfiles(), m_guard, m_films);
        // Category and sorting are set explicitly, so that the list of visible presets starts from
        // a known filter.
        ui().editor.selection.presetCategory = PresetsManager::kDefaultCategory;
        ui().editor.selection.presetSorting = PresetsManager::kDefaultSort;
        m_updates = std::make_unique<UpdateCheckService>(*m_store, UpdateCheckService::Config{});
        m_edits = std::make_unique<EditManager>(*m_ui, m_history, nullptr, *m_guard, *m_films);
    }
    // Takes things down against the order of construction. The window and the panel go first,
    // since they were built over the services, and the store goes last, before the base does its
    // own clean-up.
    void TearDown() override {
        m_window.reset();
        m_panel.reset();
        m_edits.reset();
        m_updates.reset();
        m_previews.reset();
        m_presets.reset();
        m_ui.reset();
        m_store.reset();
        TempDataRoot::TearDown();
    }

    PresetsPanelServices services() {
        return {*m_ui, *m_presets, commandRegistry(), *m_films, m_document, *m_previews};
    }
    ToolServices tools() { return {*m_edits, *m_ui, *m_films, morvanta::test::testIccProfiles()}; }
    UIState& ui() { return m_store->settings().ui; }
    // Runs the event loop for 20 ms, so that queued deliveries and short timers are handled before
    // the test looks at the widgets.
    void settle() { QTest::qWait(20); }

    // A panel 250 wide, as in the workspace, shown with the image open.
    PresetsPanel& openPanel() {
        m_presets->ensure_loaded();
        m_ui->publishUiState();
        m_panel = std::make_unique<PresetsPanel>(services());
        m_panel->setFixedSize(250, 700);
        m_panel->show();
        // As the window's show event does.
        m_ui->publishUiState();
        // The image is opened last, because the list stays empty until a document is open. After
        // settle the tiles are there and a test can click them.
        m_document.openImage();
        settle();
        return *m_panel;
    }
    // Serves both set-ups: the window's panel when buildWindow was used, otherwise the lone one.
    // One of them must exist, or a null pointer is dereferenced.
    PresetList& list() {
        return m_window ? *m_window->workspace()->presetsPanel()->presetList()
                        : *m_panel->presetList();
    }
    std::vector<std::string> tileCaptions() {
        std::vector<std::string> out;
        for (BaseListItem* tile : list().items()) {
            // The cast is unchecked, so this holds only while the list is filled with PresetItem
            // tiles.
            out.push_back(static_cast<PresetItem*>(tile)->captionLabel()->text().toStdString());
        }
        return out;
    }
    // An absent caption gives the number of tiles, one past the last index. With three tiles that
    // is 3, so a caller that is not sure of the caption must compare with the size before
    // indexing.
    int indexOf(const std::string& caption) {
        const auto captions = tileCaptions();
        return static_cast<int>(std::find(captions.begin(), captions.end(), caption) -
                                captions.begin());
    }
    void clickTile(int index) {
        QTest::mouseClick(list().items().at(index), Qt::LeftButton);
        settle();
    }

    PluginMainWindow& buildWindow() {
        m_presets->ensure_loaded();
        m_ui->publishUiState();
        // On a second call the new window is constructed while the old one still exists, and the
        // assignment then destroys the old one. References returned earlier are invalid from here
        // on.
        m_window = std::make_unique<PluginMainWindow>();
        m_window->buildContent({services(), m_view, m_scopes, *m_updates, tools()});
        return *m_window;
    }

    std::unique_ptr<morvanta::test::TestCatalog> m_catalog;
    fs::path m_branded;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<UIStateManager> m_ui;
    std::unique_ptr<PresetsManager> m_presets;
    std::unique_ptr<UpdateCheckService> m_updates;
    std::shared_ptr<morvanta::platform::CoreAssetsManager> m_films;
    UndoHistory m_history;
    // Shared, because the preview renderer takes the pointer itself while the edit manager takes
    // the object. It is initialised with the fixture, so it is ready before SetUp runs.
    const std::shared_ptr<ProcessingGuard> m_guard = std::make_shared<ProcessingGuard>();
    std::unique_ptr<EditManager> m_edits;
    Document m_document;
    std::unique_ptr<PresetPreviewRenderer> m_previews;
    ViewHost m_view;
    ScopesHost m_scopes;
    std::unique_ptr<PresetsPanel> m_panel;
    std::unique_ptr<PluginMainWindow> m_window;
};

// The stored height is held between 117 and 200: 90 is raised to 117, 500 is cut to 200, and 150
// passes unchanged.
TEST_F(Workspace, InspectorHeightIsClampedAndFollowsTheSwitches) {
    const struct {
        int stored;
        int expected;
    } rows[] = {{90, 117}, {500, 200}, {150, 150}};
    for (const auto& row : rows) {
        ui().editor.panels.utilityPanelHeight = row.stored;
        // A new workspace for each row, since the height is read right after construction, with no
        // publish in between.
        PluginWorkspace workspace({services(), m_view, m_scopes, *m_updates, tools()});
        EXPECT_EQ(workspace.inspector()->height(), row.expected) << row.stored;
    }

    PluginWorkspace workspace({services(), m_view, m_scopes, *m_updates, tools()});
    workspace.resize(1200, 800);
    workspace.show();
    m_ui->publishUiState();
    EXPECT_TRUE(workspace.inspector()->isVisible());
    EXPECT_TRUE(workspace.resizer()->isVisible());
    EXPECT_EQ(workspace.presetsPanel()->width(), 250);
    EXPECT_EQ(workspace.toolsPanel()->width(), 250);

    // With histogram off and function empty, the inspector disappears together with its resizer,
    // so no handle is left to drag. The presets panel goes as well, while the tools panel stays.
    ui().editor.panels.histogram = false;
    ui().editor.panels.function.clear();
    m_ui->publishUiState();
    EXPECT_FALSE(workspace.inspector()->isVisible());
    EXPECT_FALSE(workspace.resizer()->isVisible());
    EXPECT_FALSE(workspace.presetsPanel()->isVisible());
    EXPECT_TRUE(workspace.toolsPanel()->isVisible());

    // A finished drag is stored and published.
    int emissions = 0;
    // The lambda refers to a local counter, so the subscription is disposed of before the test
    // returns. The expected total of 1 also means that subscribing alone delivers nothing.
    auto counting = m_ui->uiStateObservable().subscribe([&](const UIState&) { ++emissions; });
    // The signal is emitted directly instead of dragging with the mouse. The value 160 lies within
    // the limits, so it must be stored as it is.
    emit workspace.resizer()->resizeFinished(160);
    EXPECT_EQ(ui().editor.panels.utilityPanelHeight, 160);
    EXPECT_EQ(emissions, 1);
    counting.dispose();
}

TEST_F(Workspace, ToolbarIsBoundToTheCommandsAndMirrorsTheUiState) {
    // Declared before the workspace, so it is destroyed after the toolbar that listens to it.
    UpdateCheckService updates(*m_store, {});
    PluginWorkspace workspace({services(), m_view, m_scopes, updates, tools()});
    // Sends out the command state once the buttons are bound, so that they have something to
    // mirror.
    commandHost()->publish();
    EditorToolbar* toolbar = workspace.toolbar();
    // The inspector strip's close button is bound too: it takes the command's tooltip.
    EXPECT_TRUE(workspace.inspector()->header()->closeButton()->toolTip().startsWith(
        "Show or hide Inspector"));
    // The bound push buttons take their commands' labels.
    EXPECT_EQ(toolbar->closeButton()->text(), "Cancel");
    EXPECT_EQ(toolbar->applyButton()->text(), "Apply");

    ui().settings.clipping = true;
    m_ui->publishUiState();
    EXPECT_TRUE(toolbar->previewButton()->isChecked());
    EXPECT_TRUE(toolbar->clippingButton()->isChecked());
    EXPECT_TRUE(toolbar->zoomButton()->isChecked());

    // Holding Space shows the original.
    ui().editor.compareOriginal = true;
    // Mode 3 is not fit, which is mode 1 as the click below shows, so the zoom button loses its
    // check.
    ui().editor.zoomMode = 3;
    m_ui->publishUiState();
    EXPECT_FALSE(toolbar->previewButton()->isChecked());
    EXPECT_FALSE(toolbar->clippingButton()->isEnabled());
    EXPECT_FALSE(toolbar->clippingButton()->isChecked());
    EXPECT_FALSE(toolbar->zoomButton()->isChecked());
    // Only the button is switched off during the comparison. The stored setting survives, so
    // clipping can return when Space is released.
    EXPECT_TRUE(ui().settings.clipping);

    // A click on Zoom goes back to fit through the UI state.
    QTest::mouseClick(toolbar->zoomButton(), Qt::LeftButton);
    EXPECT_EQ(ui().editor.zoomMode, 1);
    EXPECT_TRUE(toolbar->zoomButton()->isChecked());

    // Both values in turn, so the mark on the preferences button must also go away again.
    for (const bool available : {true, false}) {
        emit updates.updateStateChanged(available);
        EXPECT_EQ(toolbar->preferencesButton()->property("updateAvailable").toBool(), available);
    }
}

// Repeats the steps of openPanel by hand, because the empty list has to be checked between showing
// the panel and opening the image.
TEST_F(Workspace, TilesFollowTheVisiblePresetsOnceAnImageIsOpen) {
    m_presets->ensure_loaded();
    m_ui->publishUiState();
    m_panel = std::make_unique<PresetsPanel>(services());
    m_panel->setFixedSize(250, 700);
    m_panel->show();
    m_ui->publishUiState();
    settle();
    EXPECT_TRUE(list().items().isEmpty());

    m_document.openImage();
    settle();
    const auto captions = tileCaptions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Alpha"), captions.end());
    EXPECT_EQ(list().columns(), 2);
    // Two tiles of 123 take 246 of the panel's 250 pixels, which leaves 4 over and gives two
    // columns.
    EXPECT_EQ(list().items().at(0)->size(), QSize(123, 152));
    // The combo lists the same presets after "Select a film".
    ComboBox* combo = m_panel->presetsTool()->presetsCombo();
    // The extra entry is the placeholder at index 0, so a preset's index in the combo is at least
    // 1.
    EXPECT_EQ(combo->count(), static_cast<int>(captions.size()) + 1);
    EXPECT_EQ(combo->itemText(0), "Select a film");

    // Large thumbnails: every tile again at 250 x 270, one column.
    ui().editor.tools.largeThumbnails = true;
    // The new size is announced by its own flag beside the setting. A tile of 250 fills the
    // panel's width, so only one column fits.
    ui().editor.thumbnailSizeChanged = true;
    m_ui->publishUiState();
    settle();
    ASSERT_FALSE(list().items().isEmpty());
    EXPECT_EQ(list().items().at(0)->size(), QSize(250, 270));
    EXPECT_EQ(list().columns(), 1);

    // A rename refreshes the tiles in place.
    QPointer<BaseListItem> first = list().items().at(0);
    ui().editor.presetsChanged = true;
    m_ui->publishUiState();
    settle();
    EXPECT_EQ(list().items().at(0), first.data());
}

TEST_F(Workspace, ATileClickAppliesAndAnEditClearsTheSelection) {
    openPanel();
    const int bravo = indexOf("Bravo");
    ASSERT_LT(bravo, static_cast<int>(list().items().size()));
    const std::string bravoId = list().items().at(bravo)->key().toStdString();
    // Marked as favourite before the click, so that the like button has a state to pick up when
    // the preset becomes selected.
    m_store->setFavoritePreset(bravoId, true);

    clickTile(bravo);
    EXPECT_EQ(m_document.applied, std::vector<std::string>{"Bravo"});
    EXPECT_EQ(ui().editor.selection.selectedPresetId, bravoId);
    EXPECT_EQ(list().selectedIndex(), bravo);
    PresetsTool* tool = m_panel->presetsTool();
    EXPECT_EQ(tool->presetsCombo()->currentText(), "Bravo");
    EXPECT_TRUE(tool->likeButton()->isChecked());

    // The same tile again applies nothing.
    clickTile(bravo);
    EXPECT_EQ(m_document.applied.size(), 1u);

    // Clipping or the scopes switched on are no edit: the preset stays chosen.
    m_document.viewRedrawn();
    settle();
    EXPECT_EQ(ui().editor.selection.selectedPresetId, bravoId);
    EXPECT_EQ(list().selectedIndex(), bravo);
    EXPECT_EQ(tool->presetsCombo()->currentText(), "Bravo");

    // Plain settings with neither flag set count as an edit: the look no longer matches the
    // preset, so the id, the tile, the combo and the like button are all reset.
    m_document.sliderMoved();
    settle();
    EXPECT_TRUE(ui().editor.selection.selectedPresetId.empty());
    EXPECT_EQ(list().selectedIndex(), -1);
    EXPECT_EQ(tool->presetsCombo()->currentIndex(), 0);
    EXPECT_FALSE(tool->likeButton()->isChecked());
}

// Unlike a repeated tile click, choosing the same combo entry again applies the preset a second
// time.
TEST_F(Workspace, PresetsComboAppliesAgainAndSelectAFilmApplysNothing) {
    openPanel();
    ComboBox* combo = m_panel->presetsTool()->presetsCombo();
    const int charlie = combo->findText("Charlie");
    // Greater than zero rules out both a missing entry, which is -1, and the placeholder at 0.
    ASSERT_GT(charlie, 0);
    combo->setCurrentIndex(charlie);
    // Setting the index in code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it.
    emit combo->activated(charlie);
    emit combo->activated(charlie);
    EXPECT_EQ(m_document.applied, (std::vector<std::string>{"Charlie", "Charlie"}));
    EXPECT_EQ(ui().editor.selection.selectedPresetId, comboItemData(combo, charlie));

    // The placeholder clears the chosen id, and the count stays at the two applications made
    // above.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_TRUE(ui().editor.selection.selectedPresetId.empty());
    EXPECT_EQ(m_document.applied.size(), 2u);
}

TEST_F(Workspace, ANewFilmCatalogueRefillsTheFilmTypes) {
    openPanel();
    ComboBox* films = m_panel->presetsTool()->filmTypeCombo();
    // Emptied first, so the nine entries checked below can only come from the published state.
    films->clear();
    m_films->publish_state();
    ASSERT_EQ(films->count(), 9);
    EXPECT_EQ(films->itemText(0), "All Films");
    EXPECT_EQ(films->itemText(8), "No Film");

    // Choosing a type filters the visible presets through the UI state.
    emit films->activated(8);
    EXPECT_EQ(ui().editor.selection.filmFilter, "No Film");
}

TEST_F(Workspace, ArrowKeysHighlightFirstThenApply) {
    openPanel();
    // With nothing selected, the first key only moves the highlight to tile 0. The document must
    // hear nothing until the next key.
    list().key_Down();
    EXPECT_EQ(list().selectedIndex(), 0);
    EXPECT_TRUE(m_document.applied.empty());

    list().key_Down();
    settle();
    EXPECT_EQ(list().selectedIndex(), 1);
    EXPECT_EQ(m_document.applied, std::vector<std::string>{tileCaptions().at(1)});

    // From tile 1 the first Up reaches tile 0 and the second has nowhere further to go. Together
    // they add one application to the earlier one, which makes two.
    list().key_Up();
    list().key_Up();
    settle();
    EXPECT_EQ(list().selectedIndex(), 0);
    EXPECT_EQ(m_document.applied.size(), 2u);
}

TEST_F(Workspace, WindowTitleSizeAndPendingFile) {
    PluginMainWindow& window = buildWindow();
    EXPECT_EQ(window.windowTitle().toStdString(), "Morvanta Photo - " + appVersionString());
    EXPECT_EQ(window.size(), QSize(1200, 800));
    EXPECT_EQ(m_ui->mainWindow(), &window);
    EXPECT_FALSE(window.styleSheet().isEmpty());

    window.setPendingFile("");
    EXPECT_TRUE(window.pendingPath().empty());
    // Only a path, with no file behind it. Neither the attempt before processing is ready nor the
    // one after may reach the document.
    const std::string missing = (m_root / "missing.jpg").string();
    window.setPendingFile(missing);
    m_document.ready = false;
    window.loadPendingFile();
    EXPECT_TRUE(m_document.opened.empty());

    m_document.ready = true;
    window.loadPendingFile();
    EXPECT_TRUE(m_document.opened.empty());
    EXPECT_FALSE(window.isLoaded());

    const std::string image = (m_root / "photo.png").string();
    // One byte is enough, because the document here records the path and decodes nothing.
    std::ofstream(image) << "x";
    window.setPendingFile(image);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isLoaded(); }));
    EXPECT_EQ(m_document.opened, std::vector<std::string>{image});
    // Once the file is loaded the timer must stop, otherwise it would go on trying.
    EXPECT_FALSE(window.loadTimer().isActive());
}

// A start whose processing is ready opens the photo as soon as the window shows, without
// waiting a period of the timer; one that is not keeps the timer trying.
TEST_F(Workspace, APendingFileOpensOnceTheWindowShowsAndProcessingIsReady) {
    const std::string image = (m_root / "photo.png").string();
    std::ofstream(image) << "x";
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ready" : "not ready");
        m_document.opened.clear();
        m_document.ready = ready;
        PluginMainWindow& window = buildWindow();
        window.setPendingFile(image);
        window.show();
        // A single pass over the pending events, with no waiting, so the ready case cannot pass
        // thanks to a later tick of the timer.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.isLoaded(), ready);
        EXPECT_EQ(m_document.opened.size(), ready ? 1u : 0u);
        EXPECT_EQ(window.loadTimer().isActive(), !ready);
        // In the second round this is what lets the timer's next attempt succeed. In the first
        // round the file is already open and the wait ends at once.
        m_document.ready = true;
        ASSERT_TRUE(waitFor([&] { return window.isLoaded(); }));
        // Exactly one entry, so the retries do not open the file twice.
        EXPECT_EQ(m_document.opened, std::vector<std::string>{image});
        window.close();
    }
}

// The scopes render the whole picture: a document's first view comes before them.
TEST_F(Workspace, TheScopesWaitForTheViewsFirstPicture) {
    PluginMainWindow& window = buildWindow();
    window.show();
    settle();
    ASSERT_TRUE(window.workspace()->inspector()->isVisible());
    // Ready only once the document opens: the panel's own timer after its show, should it fire
    // before, can then not build.
    m_document.openImage();
    m_scopes.ready = true;
    // A ready source and an edit are both given, yet the scopes must hold back: the view has not
    // reported a rendered viewport.
    m_document.events[DocumentEvent::SourceReady].on_next(0);
    m_document.sliderMoved();
    settle();
    EXPECT_EQ(m_scopes.sourcesAsked, 0);

    m_document.events[DocumentEvent::ViewportRendered].on_next(0);
    settle();
    // Once; the panel's own timer after its show may ask again.
    EXPECT_GE(m_scopes.sourcesAsked, 1);
}

// A file that opens to no picture leaves the scopes free to build.
TEST_F(Workspace, AFailedOpenReleasesTheScopes) {
    PluginMainWindow& window = buildWindow();
    window.show();
    settle();
    // Leaves the scopes waiting for a first view, as in the test above. The zero count proves that
    // wait before the failure ends it.
    m_document.openImage();
    m_scopes.ready = true;
    m_document.sliderMoved();
    settle();
    EXPECT_EQ(m_scopes.sourcesAsked, 0);
    m_document.reportOpenFailure("/photos/broken.jpg");
    settle();
    EXPECT_GE(m_scopes.sourcesAsked, 1);
}

TEST_F(Workspace, ScreenshotOfTheWindow) {
    for (const char* face : {"Regular", "Bold", "Medium", "Light"}) {
        QFontDatabase::addApplicationFont(QString(":/fonts/Roboto-%1.ttf").arg(face));
    }
    StillRenderer photo;
    photo.image = QImage(900, 600, QImage::Format_RGB32);
    QPainter painter(&photo.image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(230, 190, 140));
    painter.fillRect(photo.image.rect(), sky);
    painter.setBrush(QColor(60, 80, 50));
    painter.setPen(Qt::NoPen);
    // The centre lies 100 pixels below the picture and the vertical radius is 260, so only the
    // part from y = 440 down to the edge shows, as a hill.
    painter.drawEllipse(QPoint(300, 700), 500, 260);
    painter.end();
    // Set before the window is built, so the view finds a renderer whenever it asks for one.
    m_view.renderer = &photo;

    PluginMainWindow& window = buildWindow();
    window.show();
    m_document.openImage();
    // The edit manager's steps as a loaded document goes through them.
    for (const DocumentEvent step : {DocumentEvent::SourceReady, DocumentEvent::FullFrameSource,
                                     DocumentEvent::FullFrameRendered}) {
        m_document.events[step].on_next(0);
    }
    settle();
    clickTile(indexOf("Bravo"));
    EXPECT_EQ(m_document.applied, std::vector<std::string>{"Bravo"});
    const QImage shot = window.grab().toImage();
    QDir().mkpath(MORVANTA_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QString(MORVANTA_SCREENSHOT_DIR) + "/main_window.png"));
    // A grab is measured in device pixels, so at a ratio of 2 the image would be 2400 by 1600.
    EXPECT_EQ(shot.size(), QSize(1200, 800) * shot.devicePixelRatio());
    // The photograph reached the image view through the document's notifications.
    EditorImageView* view = window.workspace()->imageView();
    const QPoint centre = view->mapTo(&window, view->rect().center());
    // A centre still in this flat dark grey would mean that the gradient or the hill never got
    // drawn.
    EXPECT_NE(shot.pixelColor(centre), QColor(28, 28, 28));
}

} // namespace
