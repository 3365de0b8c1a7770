#include "desk/startup.h"

#include "app/app_paths.h"
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/stopwatch.h"
#include "app/ui_state_manager.h"
#include "film/effects/grain/grain_field_cache.h"
#include "film/overscan/gates_cache.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "gpu/kernels/false_color_images.h"
#include "gpu/kernels/patch_cache.h"
#include "gpu/opencl/driver_leftovers.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/photo_read_ahead.h"
#include "pipeline/render_graph.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "presets/preset.h"
#include "presets/presets_manager.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Every cache of GPU textures keeps at most the settings' texture bound, least recently used
// out. The viewport's kept stage outputs follow the render bound through each render's snapshot.
void applyCacheBounds(const SystemSettings& system) {
    const std::size_t textures = system.textureCacheBytes();
    morvanta::impl::gates_cache_instance()->set_byte_budget(textures);
    morvanta::overlay::false_color_gradient_image_instance().set_byte_budget(textures);
    morvanta::overlay::false_color_scale_image_instance().set_byte_budget(textures);
    morvanta::impl::get_patch_cache()->set_max_bytes(textures);
    morvanta::grain::field_cache().set_max_bytes(textures);
    Logger::instance().log("INFO", "[Mor Proc]", "Texture caches bounded to", textures >> 20,
                           "MiB each");
    const std::size_t stages = system.renderCacheBytes();
    Logger::instance().log("INFO", "[Mor Proc]", "Viewport stage outputs bounded to", stages >> 20,
                           "MiB");
}

} // namespace

IccProfileManagerHost displayProfileHost(UIStateManager& ui) {
    IccProfileManagerHost icc = defaultIccProfileManagerHost();
    icc.iccFolder = iccDirPath();
    icc.currentScreenName = [&ui] { return ui.currentScreenName(); };
    return icc;
}

void initializeCore(SettingsStore& settings, ProcessingGuard& guard,
                    morvanta::platform::CoreAssetsManager& films) {
    Logger& log = Logger::instance();
    log.log("*  *  *  *  *  *  *  *  *  *  *  *  *");
    log.log("INFO", "[Integrity]", "Initializing plugin");
    migratePresetFolders();
    guard.shuttingDown = false;
    morvanta::load_film_resources();
    settings.loadAll();
    applyCacheBounds(settings.settings().system);
    films.reload();
}

namespace {

// What the last start left of a warm-up it died in, taken before this start's build, which
// would warm up again over it.
std::string g_diedWarmUp;

// The driver left a file in its cache folder at this start, as at every other: those of earlier
// days go on the background pool, off the start's way.
void removeDriverLeftovers() {
    BackgroundWorkers::instance().run([folder = morvanta::opencl::driver_cache_folder()] {
        const std::size_t removed = morvanta::opencl::remove_driver_leftovers(
            folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        if (removed > 0) {
            Logger::instance().log("INFO", "[GPU]", "Removed", removed,
                                   "empty files the GPU driver left in", folder.string());
        }
    });
}

} // namespace

void initializeGpu(SettingsStore& settings, EditManager& edits, PresetsManager& presets) {
    // A death during the warm-up leaves both records: the warm-up's says more.
    const std::string crashed = morvanta::processor::takeDriverCrash();
    if (const std::string died = morvanta::processor::takeUnfinishedWarmUp(); !died.empty()) {
        g_diedWarmUp = "The last start of the editor ended during the GPU kernel warm-up, in " +
                       died + ". The GPU driver may not run that kernel on this computer.";
        Logger::instance().log("*ERROR*", "[Warm Up]", g_diedWarmUp);
    } else if (!crashed.empty()) {
        g_diedWarmUp =
            "The last run of the editor ended abruptly in the GPU driver (" + crashed + ").";
        Logger::instance().log("*ERROR*", "[Warm Up]", g_diedWarmUp);
    }
    morvanta::processor::recordDriverCrashes();
    auto& devices = morvanta::DeviceManager::instance();
    if (!devices.isSelectedDeviceAvailable()) {
        devices.autoSelectAndStore();
    }
    devices.selectDevice(settings.deviceId());
    removeDriverLeftovers();
    int size = 0;
    long long ms = 0;
    {
        Stopwatch watch("probeMaxTexSize call", false);
        size = probeMaxTexSize();
        ms = watch.elapsedMs();
    }
    Logger::instance().log("INFO", "[Mor Proc]", "GPU max square texture:", size, "x", size,
                           "(probed in", ms, "ms)");
    // "Last Edits" and the visible list follow each image this edit manager opens.
    presets.observe_load_started(edits.loadStartedObservable());
    initializeUiState(settings.settings().ui, presets.sort_mode_keys(),
                      PresetsManager::kDefaultSort, presets.category_keys(),
                      PresetsManager::kDefaultCategory);
}

void initializePlugin(SettingsStore& settings, EditManager& edits, PresetsManager& presets,
                      ProcessingGuard& guard, morvanta::platform::CoreAssetsManager& films) {
    initializeCore(settings, guard, films);
    initializeGpu(settings, edits, presets);
    // Posted only now: the build wait turns the event loop, and the message belongs over the
    // window, not under the wait's box.
    if (!g_diedWarmUp.empty()) {
        QTimer::singleShot(0, qApp, [&guard, text = std::exchange(g_diedWarmUp, {})] {
            showProcessingMessage(guard, text);
        });
    }
}

void loadApplicationFonts() {
    for (const char* font : {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Bold.ttf",
                             ":/fonts/Roboto-Medium.ttf", ":/fonts/Roboto-Light.ttf"}) {
        if (QFontDatabase::addApplicationFont(font) < 0) {
            qCritical() << "Failed to load font:" << font;
        }
    }
}

int endProgram(int status) {
    // Stopped by shut-down, background work ends after its step under way; joined before the
    // window, the application and the device objects go.
    BackgroundWorkers::instance().join();
    morvanta::DeviceManager::instance().waitForProgramLoad();
    morvanta::impl::gates_cache_instance()->finish_decodes();
    morvanta::processor::finish_profile_loads();
    finishPhotoReadAhead();
    morvanta::gpu_device_cache::finish_all_queued_work();
    return status;
}
