#include "pipeline/render_snapshot.h"

#include "app/ui_state_manager.h"
#include "pipeline/icc_profile_manager.h"
#include "platform/core_assets_manager.h"

namespace {

RenderSnapshot withSettings(IccProfileManager& profiles, float devicePixelRatio, bool clipping,
                            const SystemSettings& system) {
    RenderSnapshot snapshot;
    snapshot.displayProfile = profiles.displayProfile();
    snapshot.devicePixelRatio = devicePixelRatio;
    snapshot.clipping = clipping;
    snapshot.preferSharedMemory = system.preferSharedMemory;
    const auto& catalogue = morvanta::platform::CoreAssetsManager::instance();
    snapshot.filmProfiles = catalogue.has_film_profiles();
    snapshot.containerDir = catalogue.container_dir();
    snapshot.filmLutsCacheDir = catalogue.film_luts_cache_dir();
    return snapshot;
}

} // namespace

RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles, UIStateManager& ui) {
    return withSettings(profiles, ui.devicePixelRatio(), ui.settings().renderClipping(),
                        ui.settings().settings().system);
}

RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles) {
    const Settings fresh;
    return withSettings(profiles, RenderSnapshot{}.devicePixelRatio, fresh.ui.settings.clipping,
                        fresh.system);
}
