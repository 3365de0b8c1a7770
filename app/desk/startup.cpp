/*
 * Puts the application together: host objects through which the lower layers reach it are
 * installed, then settings and resources are loaded, the GPU device is chosen and the UI state is
 * started. The services have to be installed first, since the initialising steps use those
 * managers, and initializeCore precedes initializeGpu, which reads the loaded settings. Later,
 * ensureProcessingReady is the gate an image load passes; it reports a missing GPU or missing
 * profiles through replaceable prompts. Flags in the shared ProcessingGuard keep those prompts
 * from repeating at every poll.
 */
#include "app/desk/startup.h"

#include "app/app_device_manager_host.h"
#include "app/app_paths.h"
#include "app/commands/command_ids.h"
#include "app/commands/command_manager.h"
#include "app/desk/app_command_host.h"
#include "app/edit_manager.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/profile_packages.h"
#include "app/settings_store.h"
#include "app/stopwatch.h"
#include "app/ui_state_manager.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_loader.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "presets/preset.h"
#include "presets/presets_manager.h"
#include "ui/gpu_compile_waiter.h"
#include "ui/notification.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace {

std::mutex& promptsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Reached only with promptsMutex held; both callers below take it first.
StartupPrompts& installedPrompts() {
    static StartupPrompts prompts;
    return prompts;
}

// TODO(dialogs): the message and question dialogs of the widget kit replace these once they
// are on main; until then the toolkit's own boxes ask.
void showErrorBox(const std::string& text) {
    QMessageBox::critical(UIStateManager::instance().mainWindow(), "Error",
                          QString::fromStdString(text));
}

bool askUpdateBox() {
    // Waits for the answer; only Yes counts, so closing the box declines.
    return QMessageBox::question(UIStateManager::instance().mainWindow(), "Film Profiles",
                                 "No film profiles are installed.\n\nUpdate the film profiles now?",
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The pipeline side of the edit manager.
class PipelineEditHost final : public EditManagerHost {
public:
    std::shared_ptr<EditRenderer> createRenderer(const std::string& path,
                                                 const EditSettings& settings,
                                                 bool sixteenBit) override {
        // The loader's file kinds are numbered one below the renderer's.
        int kind = 0;
        // Kinds 0, 1 and 2 become 1, 2 and 3, and whatever else the loader reports becomes 0, so a
        // new loader kind needs a case here.
        switch (fileKind(path, settings.rawProcessor)) {
        case 0:
            kind = 1;
            break;
        case 1:
            kind = 2;
            break;
        case 2:
            kind = 3;
            break;
        default:
            kind = 0;
            break;
        }
        return std::make_shared<Renderer>(makeLoader(path, nullptr, sixteenBit), path, kind);
    }
    std::optional<morvanta::State> loadLastState() override { return morvanta::load_last_state(); }
    bool sendThumbnailSource(EditRenderer& renderer) override {
        // TODO(preset previews): hand the thumbnail source to the preset preview renderer once it
        // exists; until then there are no previews to refresh.
        return !static_cast<Renderer&>(renderer).getThumbnailSource().empty();
    }
};

// The renderer's news, passed on with a weak reference: a renderer being destroyed has none.
class EditManagerRendererHandler final : public RendererHandler {
public:
    // The weak reference is also empty while the renderer is still being constructed, as shared
    // ownership is set up only after its constructor.
    void handle_RendererGotSource_JustCropped(Renderer* r) override {
        EditManager::instance().handle_RendererGotSource_JustCropped(r->weak_from_this());
    }
    void handle_RendererGotViewported_DisplayICC(Renderer* r) override {
        EditManager::instance().handle_RendererGotViewported_DisplayICC(r->weak_from_this());
    }
    void handle_RendererGotViewportedRendered_DisplayICC(Renderer* r) override {
        EditManager::instance().handle_RendererGotViewportedRendered_DisplayICC(
            r->weak_from_this());
    }
    void handle_RendererGotFullframeSourceImage(Renderer* r) override {
        EditManager::instance().handle_RendererGotFullframeSourceImage(r->weak_from_this());
    }
    void handle_RendererGotFullframeRenderedImage(Renderer* r) override {
        EditManager::instance().handle_RendererGotFullframeRenderedImage(r->weak_from_this());
    }
};

} // namespace

void setStartupPrompts(StartupPrompts prompts) {
    const std::lock_guard lock(promptsMutex());
    installedPrompts() = std::move(prompts);
}

StartupPrompts startupPrompts() {
    StartupPrompts prompts;
    {
        const std::lock_guard lock(promptsMutex());
        // Copied under the lock and returned by value, so the prompts run without it: a dialog can
        // stay open for long, and a prompt that called setStartupPrompts would otherwise deadlock.
        prompts = installedPrompts();
    }
    // Each prompt falls back by itself, so a caller may replace just one.
    if (!prompts.showError) {
        prompts.showError = showErrorBox;
    }
    if (!prompts.askFilmProfilesUpdate) {
        prompts.askFilmProfilesUpdate = askUpdateBox;
    }
    return prompts;
}

void installApplicationServices() {
    Logger::instance();
    morvanta::DeviceManager::install(std::make_shared<AppDeviceManagerHost>(),
                                     std::make_shared<GpuCompileWaiter>());
    IccProfileManagerHost icc = defaultIccProfileManagerHost();
    icc.iccFolder = iccDirPath();
    // Looked up at each call, so the answer follows the screen of the moment.
    icc.currentScreenName = [] { return UIStateManager::instance().currentScreenName(); };
    IccProfileManager::install(std::move(icc));
    UIStateManager::instance().setDisplayProfileReloader(
        [] { IccProfileManager::instance().reloadDisplayProfiles(); });
    Notification::install();
    installProfilePackageReader();
    EditManager::install(std::make_shared<PipelineEditHost>());
    installRendererHandler(std::make_shared<EditManagerRendererHandler>());
    commands::CommandManager::install(std::make_shared<AppCommandHost>());
    // Made now, so that it follows the stores' first emissions: the enabled states that hotkeys
    // test are set by them.
    commands::CommandManager::instance();
}

void initializeCore() {
    Logger& log = Logger::instance();
    log.log("*  *  *  *  *  *  *  *  *  *  *  *  *");
    log.log("INFO", "[Integrity]", "Initializing plugin");
    // Done before the steps below, so that anything reading presets later finds files of older
    // layouts in the current folders.
    migratePresetFolders();
    // Work that watches this flag would stop at once if it were still set from an earlier shutdown
    // in the same process.
    ProcessingGuard::instance().shuttingDown = false;
    morvanta::load_film_resources();
    SettingsStore::instance().loadAll();
    morvanta::platform::CoreAssetsManager::instance().reload();
}

void initializeGpu() {
    auto& devices = morvanta::DeviceManager::instance();
    if (!devices.isSelectedDeviceAvailable()) {
        devices.autoSelectAndStore();
    }
    // The id is read after the check above, so one stored by the automatic choice is the one
    // selected.
    devices.selectDevice(SettingsStore::instance().deviceId());
    int size = 0;
    long long ms = 0;
    {
        Stopwatch watch("probeMaxTexSize call", false);
        // Probed once the device is selected, since the limit depends on the device. The returned
        // size is only logged here.
        size = probeMaxTexSize();
        ms = watch.elapsedMs();
    }
    Logger::instance().log("INFO", "[Mor Proc]", "GPU max square texture:", size, "x", size,
                           "(probed in", ms, "ms)");
    auto& presets = PresetsManager::instance();
    initializeUiState(SettingsStore::instance().settings().ui, presets.sort_mode_keys(),
                      PresetsManager::kDefaultSort, presets.category_keys(),
                      PresetsManager::kDefaultCategory);
}

void initializePlugin() {
    initializeCore();
    initializeGpu();
}

bool ensureProcessingReady() {
    ProcessingGuard& guard = ProcessingGuard::instance();
    // With this set, neither prompt appears and nothing gets past the gate.
    if (guard.errorReported) {
        return false;
    }
    // The GPU is tested before the profiles, so a machine without one is not asked about profiles
    // as well.
    if (!hasGpuDevice()) {
        bool expected = false;
        // The exchange turns the flag from false to true for one caller only, and does so before
        // the box opens; later polls find it set and stay silent.
        if (guard.noGpuMessageShown.compare_exchange_strong(expected, true)) {
            startupPrompts().showError(kNoGpuMessage);
        }
        return false;
    }
    if (hasFilmProfiles()) {
        return true;
    }
    bool expected = false;
    // The flag is taken before the question and stays set whatever the answer, so a No is not
    // asked again until resetProfilesPrompt. Yes runs the update command, but this call still
    // returns false; a later poll passes once hasFilmProfiles is true.
    if (guard.profilesPromptShown.compare_exchange_strong(expected, true) &&
        startupPrompts().askFilmProfilesUpdate()) {
        commands::CommandManager::instance().execute(ck::global::ShowUpdateProfiles);
    }
    return false;
}

void resetProfilesPrompt() {
    // Lets the next ensureProcessingReady that finds no profiles ask again; the GPU message is not
    // reset here.
    ProcessingGuard::instance().profilesPromptShown = false;
}

void loadApplicationFonts() {
    for (const char* font : {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Bold.ttf",
                             ":/fonts/Roboto-Medium.ttf", ":/fonts/Roboto-Light.ttf"}) {
        // Qt returns -1 for a font it cannot load; that is logged and the remaining fonts are
        // still tried. The application object must exist by now, which is why main calls this
        // after making it.
        if (QFontDatabase::addApplicationFont(font) < 0) {
            qCritical() << "Failed to load font:" << font;
        }
    }
}
