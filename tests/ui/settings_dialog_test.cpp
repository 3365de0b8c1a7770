// The Preferences dialog over its own settings store, UI state store and a device manager with
// two stand-in devices, in a data root of its own.
#include "app/app_paths.h"
#include "app/logger.h"
#include "app/settings_store.h"
#include "app/style_sheet.h"
#include "app/ui_state_manager.h"
#include "gpu/framework/device_manager.h"
#include "gpu/framework/device_manager_backend.h"
#include "gpu/framework/device_manager_host.h"
#include "platform/data_paths.h"
#include "test_application.h"
#include "ui/combo_box.h"
#include "ui/section_film_profiles.h"
#include "ui/section_gpu.h"
#include "ui/section_maintenance.h"
#include "ui/section_ui.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace {

// A backend without hardware: it lists two devices with ids 1 and 2, and claims that program
// caches exist and builds succeed.
struct TwoDevices : morvanta::DeviceManagerBackend {
    std::vector<morvanta::DeviceEntry> devices() override {
        return {{"Vendor: gpu", 1}, {"Vendor: cpu", 2}};
    }
    const void* get_command_queue(std::int64_t id) override {
        // The id itself serves as the queue pointer, so each device has a distinct, non-null
        // token. It points at no object and must not be dereferenced.
        return reinterpret_cast<const void*>(static_cast<std::intptr_t>(id));
    }
    void return_command_queue(const void*) override {}
    bool has_program_cache(const void*, const std::string&) override { return true; }
    bool build_program_cache(const void*, const std::string&,
                             const morvanta::BuildProgressReport&) override {
        return true;
    }
    // Keeps the values in call order, so a test can check both the latest preference and how often
    // one was sent.
    void prefer_shared_memory(bool prefer) override { shared.push_back(prefer); }

    std::vector<bool> shared;
};

// Lets the device manager read and write the fixture's settings store. It holds a reference, so
// the store has to outlive the manager.
struct StoreHost : morvanta::DeviceManagerHost {
    explicit StoreHost(SettingsStore& store)
        : store(store) {}
    std::string deviceId() const override { return store.deviceId(); }
    void setDeviceId(const std::string& name) override { store.setDeviceId(name); }
    bool preferSharedMemory() const override { return store.settings().system.preferSharedMemory; }
    void saveSettings() override { store.saveAll(); }
    void log(const char*, const char*, const std::string&) override {}
    SettingsStore& store;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    // Builds from the bottom up: data root, store, UI state, then devices, each later object using
    // the store made before it.
    void SetUp() override {
        testApplication();
        // A random number in the name keeps runs from sharing a settings file.
        root = std::filesystem::temp_directory_path() /
               ("morvanta-settings-" + std::to_string(std::random_device{}()));
        // Set before the paths are initialised, so that they can follow it. The 1 replaces a value
        // inherited from the environment.
        setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
        morvanta::platform::initDataPaths();
        store = std::make_unique<SettingsStore>();
        // Stored before the manager is created, and deliberately not the first device in the list.
        store->setDeviceId("Vendor: cpu");
        ui = std::make_unique<UIStateManager>(*store);
        backend = std::make_shared<TwoDevices>();
        devices =
            std::make_unique<morvanta::DeviceManager>(backend, std::make_shared<StoreHost>(*store));
    }
    // Releases in reverse order, because the manager's host and the UI state were both built on
    // the store. The directory goes last.
    void TearDown() override {
        devices.reset();
        ui.reset();
        store.reset();
        std::filesystem::remove_all(root);
    }

    SettingsServices services() {
        // The callback captures the fixture, counts its calls and notes whether the dialog was
        // still visible at that moment. With openDialog null it notes false.
        return {*store, *ui, *devices, Logger::instance(), [this] {
                    ++updates;
                    dialogOpenAtUpdate = openDialog && openDialog->isVisible();
                }};
    }

    // Selects the row with this title and returns the Section found anywhere inside the page then
    // showing. An unknown title leaves the current page, and the result is null if that page holds
    // no such section.
    template <class Section>
    Section* page(SettingsDialog& dialog, const QString& title) {
        for (int i = 0; i < dialog.sectionList()->count(); ++i) {
            if (dialog.sectionList()->item(i)->text() == title) {
                dialog.sectionList()->setCurrentRow(i);
            }
        }
        return dialog.pages()->currentWidget()->findChild<Section*>();
    }

    std::filesystem::path root;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<UIStateManager> ui;
    std::shared_ptr<TwoDevices> backend;
    std::unique_ptr<morvanta::DeviceManager> devices;
    SettingsDialog* openDialog = nullptr;
    int updates = 0;
    // Starts as true, so a test expecting false cannot pass unless the callback has run.
    bool dialogOpenAtUpdate = true;
};

TEST_F(SettingsDialogTest, OpensOnTheNamedSectionOrTheFirst) {
    // The titles are matched exactly: "interface" in lower case falls back to row 0, just like an
    // empty or unknown title.
    const std::pair<const char*, int> rows[] = {
        {"Interface", 2}, {"Maintenance", 3}, {"", 0}, {"No such page", 0}, {"interface", 0}};
    for (const auto& [title, row] : rows) {
        SCOPED_TRACE(title);
        SettingsDialog dialog(nullptr, title, services());
        EXPECT_EQ(dialog.sectionList()->currentRow(), row);
        EXPECT_EQ(dialog.pages()->currentIndex(), row);
    }
    SettingsDialog dialog(nullptr, "", services());
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_EQ(dialog.size(), QSize(800, 600));
}

TEST_F(SettingsDialogTest, AVanishedDeviceShowsThePlaceholderWhichIsNeverStored) {
    // Changed after the manager was built, to a name that neither device has. The combo box then
    // holds the two devices plus the placeholder at index 2.
    store->setDeviceId("Vendor: gone");
    SettingsDialog dialog(nullptr, "Processing", services());
    dialog.show();
    ComboBox* combo = page<Section_GPU>(dialog, "Processing")->deviceCombo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "No Device selected");
    EXPECT_EQ(combo->currentIndex(), 2);

    // Emitted by hand, because Qt sends activated() for a user's choice and not for
    // setCurrentIndex(). Choosing the placeholder must leave the stored name alone.
    emit combo->activated(2);
    EXPECT_EQ(store->deviceId(), "Vendor: gone");
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(store->deviceId(), "Vendor: gpu");
}

// The box is stored, saved and handed to the devices at once, for the next render's allocations.
TEST_F(SettingsDialogTest, TheSharedMemoryBoxReachesTheDevicesAtOnce) {
    // The one entry comes from SetUp(), where the new manager passed on the stored preference.
    ASSERT_EQ(backend->shared, std::vector<bool>{true});
    SettingsDialog dialog(nullptr, "Processing", services());
    dialog.show();
    QCheckBox* box = page<Section_GPU>(dialog, "Processing")->sharedMemoryBox();
    // The box starts checked, so the first click turns it off and the second on. With the entry
    // from SetUp() the backend has then seen true, false, true, which is the count of 3 below.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        box->click();
        EXPECT_EQ(store->settings().system.preferSharedMemory, on);
        EXPECT_EQ(backend->shared.back(), on);
        // A second store reads the settings back from disk, which shows that the click saved them
        // and did not just change memory.
        SettingsStore saved;
        saved.loadAll();
        EXPECT_EQ(saved.settings().system.preferSharedMemory, on);
    }
    EXPECT_EQ(backend->shared.size(), 3u);
}

TEST_F(SettingsDialogTest, SwitchingTheLogOffClearsTheDebugLogAndSavesAtOnce) {
    // Both flags are set before the dialog exists, so its boxes start out checked and the debug
    // box enabled.
    store->settings().system.enableLog = true;
    store->settings().system.enableDebugLog = true;
    SettingsDialog dialog(nullptr, "Maintenance", services());
    dialog.show();
    auto* section = page<Section_Maintenance>(dialog, "Maintenance");
    ASSERT_TRUE(section->debugBox()->isEnabled());
    section->logBox()->click();
    EXPECT_FALSE(section->debugBox()->isChecked());
    EXPECT_FALSE(section->debugBox()->isEnabled());
    EXPECT_FALSE(store->settings().system.enableLog);
    EXPECT_FALSE(store->settings().system.enableDebugLog);
    EXPECT_FALSE(Logger::instance().debugEnabled());

    SettingsStore saved;
    // Checked before loading, since a fresh store without a file would show its own starting
    // values and prove nothing about saving.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(settingsFilePath())));
    saved.loadAll();
    EXPECT_FALSE(saved.settings().system.enableLog);
    EXPECT_FALSE(saved.settings().system.enableDebugLog);
}

TEST_F(SettingsDialogTest, LargeThumbnailsRaiseTheirFlagsInOnePublication) {
    std::vector<UIState> published;
    // Subscribed before the dialog is built, so the count of 1 below also shows that neither
    // subscribing nor opening the dialog publishes a state.
    auto subscription = ui->uiStateObservable().subscribe(
        [&](const UIState& state) { published.push_back(state); });
    SettingsDialog dialog(nullptr, "Interface", services());
    dialog.show();
    auto* section = page<Section_UI>(dialog, "Interface");
    section->largeThumbnailsBox()->click();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0].editor.tools.largeThumbnails);
    EXPECT_TRUE(published[0].editor.thumbnailSizeChanged);
    // The size flag is a signal to subscribers for that one publication and must not remain in the
    // stored settings.
    EXPECT_FALSE(store->settings().ui.editor.thumbnailSizeChanged);
    section->tooltipsBox()->click();
    EXPECT_FALSE(store->settings().ui.settings.tooltips);
    EXPECT_EQ(published.size(), 1u); // tooltips are saved, not published
    // Ended while the vector still exists, because the handler holds a reference to it.
    subscription.dispose();
}

TEST_F(SettingsDialogTest, UpdateFilmProfilesClosesPreferencesFirst) {
    SettingsDialog dialog(nullptr, "", services());
    // Lets the callback look at this dialog's visibility at the moment it is called.
    openDialog = &dialog;
    dialog.show();
    QPushButton* update = nullptr;
    // Finds the button by its label across the whole dialog, on whichever page it lies.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Update Film Profiles") {
            update = button;
        }
    }
    ASSERT_NE(update, nullptr);
    update->click();
    // No event loop runs after the click, so the dialog has to close and the callback has to run
    // within click() itself.
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(dialogOpenAtUpdate);
}

// Drawn with the editor's style sheet: the full button label, page corners in the dialog's own
// colour and a tick in a checked box.
TEST_F(SettingsDialogTest, PagesAreDrawnWholeWithTheEditorsStyle) {
    // Fonts and sheet are loaded before the dialogs are built, because the size hint checked below
    // depends on both.
    for (const char* face : {"Regular", "Bold", "Medium", "Light"}) {
        QFontDatabase::addApplicationFont(QString(":/fonts/Roboto-%1.ttf").arg(face));
    }
    loadStyleSheet();
    QDir().mkpath(MORVANTA_SCREENSHOT_DIR);

    SettingsDialog films(nullptr, "Film Profiles", services());
    films.show();
    QPushButton* update = nullptr;
    for (QPushButton* button : films.findChildren<QPushButton*>()) {
        if (button->text() == "Update Film Profiles") {
            update = button;
        }
    }
    ASSERT_NE(update, nullptr);
    const QImage drawn = films.grab().toImage();
    drawn.save(QString(MORVANTA_SCREENSHOT_DIR) + "/preferences_film_profiles.png");
    // A button narrower than its size hint would cut off its label.
    EXPECT_GE(update->width(), update->sizeHint().width());
    // The geometry is used directly as pixel positions in the dialog's picture. QRect corners are
    // inclusive, so the four points still lie inside the page area, and each must match the colour
    // at its centre.
    const QRect area = films.pages()->geometry();
    const QColor panel = drawn.pixelColor(area.center());
    for (const QPoint corner :
         {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        EXPECT_EQ(drawn.pixelColor(corner), panel) << corner.x() << "," << corner.y();
    }

    SettingsDialog interface(nullptr, "Interface", services());
    interface.show();
    const QImage shot = interface.grab().toImage();
    shot.save(QString(MORVANTA_SCREENSHOT_DIR) + "/preferences_interface.png");
    // The picture is already taken, and this page was already open, so selecting it again does not
    // put the picture out of step.
    auto* section = page<Section_UI>(interface, "Interface");
    QCheckBox* box = section->tooltipsBox();
    // The fresh data root leaves tooltips at their default. The counts below mean something only
    // for a checked box.
    ASSERT_TRUE(box->isChecked());
    // The indicator sits at the box's left edge: a checked one holds the accent and a light tick.
    const QPoint origin = box->mapTo(&interface, QPoint(0, 0));
    int light = 0;
    int accent = 0;
    for (int y = 0; y < box->height(); ++y) {
        // Just the leftmost 18 columns are scanned, to keep the label's light text out of the
        // counts.
        for (int x = 0; x < 18; ++x) {
            const QColor c = shot.pixelColor(origin + QPoint(x, y));
            // Each comparison adds 0 or 1. A white tick pixel counts as light but not as accent,
            // since 255 is not above 255 + 60; a blue such as (40, 120, 200) counts as accent, as
            // 200 is above 100.
            light += c.lightness() > 200;
            accent += c.blue() > c.red() + 60;
        }
    }
    EXPECT_GT(accent, 50);
    EXPECT_GT(light, 6);
}

} // namespace
