#include "pipeline/render_snapshot.h"

#include "app/ui_state_manager.h"
#include "pipeline/icc_profile_manager.h"
#include "platform/core_assets_manager.h"

RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles) {
    RenderSnapshot snapshot;
    snapshot.displayProfile = profiles.displayProfile();
    UIStateManager& ui = UIStateManager::instance();
    snapshot.devicePixelRatio = ui.devicePixelRatio();
    snapshot.clipping = ui.settings().renderClipping();
    snapshot.preferSharedMemory = ui.settings().settings().system.preferSharedMemory;
    const auto& catalogue = morvanta::platform::CoreAssetsManager::instance();
    snapshot.filmProfiles = catalogue.has_film_profiles();
    snapshot.containerDir = catalogue.container_dir();
    snapshot.filmLutsCacheDir = catalogue.film_luts_cache_dir();
    return snapshot;
}
