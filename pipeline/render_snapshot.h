// What a render's worker threads may read of the program's GUI-side state, copied on the GUI
// thread when the render is asked for: the window's screen profile and pixel ratio, the view's
// clipping flag, the bound of the view's kept stage outputs and the film profile catalogue's
// folders and presence. Workers read only this, never the window, the screens or the
// catalogue's lists, which the GUI thread changes.
#pragma once

#include "pipeline/render_graph.h"

#include <lcms2.h>

#include <cstddef>
#include <functional>
#include <string>

class IccProfileManager;
class UIStateManager;

namespace morvanta::platform {
class CoreAssetsManager;
}

struct RenderSnapshot {
    // Lent by IccProfileManager, which keeps it open for its life; null means the working
    // profile.
    cmsHPROFILE displayProfile = nullptr;
    float devicePixelRatio = 2.0f;
    // The clipping colours are drawn over the render.
    bool clipping = false;
    // The catalogue lists film profiles: without them nothing is film-processed.
    bool filmProfiles = false;
    // The "render cache megabytes" setting in bytes: what the view's graph keeps at most.
    std::size_t stageCacheBytes = morvanta::processor::kDefaultStageCacheBytes;
    std::string containerDir;
    std::string filmLutsCacheDir;
};

// Captures a snapshot; called on the GUI thread at each render request.
using RenderSnapshotSource = std::function<RenderSnapshot()>;

// The snapshot of the program's own services: the display profile of the main window's screen,
// the window's pixel ratio and the stored clipping and render cache settings `ui` holds,
// and the film catalogue's folders and presence. GUI thread.
RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles, UIStateManager& ui,
                                     const morvanta::platform::CoreAssetsManager& catalogue);
// As above without a window: the pixel ratio and settings of a fresh store.
RenderSnapshot captureRenderSnapshot(IccProfileManager& profiles,
                                     const morvanta::platform::CoreAssetsManager& catalogue);
