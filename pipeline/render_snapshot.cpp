/*
 * Fills a RenderSnapshot by value through one helper, whichever overload is called. The overloads
 * differ just in where the pixel ratio, the clipping flag and the system settings come from, so a
 * new field needs filling in one place.
 */
#include "pipeline/render_snapshot.h"

#include "app/ui_state_manager.h"
#include "pipeline/icc_profile_manager.h"
#include "platform/core_assets_manager.h"

namespace {

RenderSnapshot withSettings(IccProfileManager& profiles, float devicePixelRatio, bool clipping,
                            const SystemSettings& system,
                            const morvanta::platform::CoreAssetsManager& catalogue) {
    RenderSnapshot snapshot;
    snapshot.displayProfile = profiles.displayProfile();
    snapshot.devicePixelRatio = devicePixelRatio;
    snapshot.clipping = clipping;
    snapshot.stageCacheBytes = system.renderCacheBytes();
    snapshot.filmProfiles = catalogue.has_film_profiles();
    snapshot.containerDir = catalogue.container_dir();
    snapshot.filmLutsCacheDir = catalogue.film_luts_cache_dir();
    return snapshot;
}

} // namespace

RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles, UIStateManager& ui,
                                     const morvanta::platform::CoreAssetsManager& catalogue) {
    return withSettings(profiles, ui.devicePixelRatio(), ui.settings().renderClipping(),
                        ui.settings().settings().system, catalogue);
}

// The ratio is the struct's own default of 2.0, and clipping and the cache bound come from a
// default-constructed Settings. The display profile is still asked of `profiles`, as it is with a
// window.
RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles,
                                     const morvanta::platform::CoreAssetsManager& catalogue) {
    const Settings fresh;
    return withSettings(profiles, RenderSnapshot{}.devicePixelRatio, fresh.ui.settings.clipping,
                        fresh.system, catalogue);
}
