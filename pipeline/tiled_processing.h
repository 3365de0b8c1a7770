// Rendering images larger than the largest GPU texture: the probe of that size and the choice of
// a tile edge. The tiles themselves are MorvantaProcessor::filmProcessTiled.
#pragma once

#include <opencv2/core.hpp>

#include <memory>

// Width of the linear cross-fade where tiles meet.
inline constexpr int kFadeWidth = 30;

namespace morvanta {
struct State;
} // namespace morvanta

// The halo on each side of a tile of a width x height frame rendered with the State, so that
// neighbourhood effects see across the seam: the cross-fade band the tile also writes and what
// the effects read around it. Never held: a halo that does not fit makes smaller tiles, or none.
int tileHalo(const morvanta::State& state, int width, int height);

// The largest square edge the device of the queue can allocate twice at once; 0 when none.
// Asks the device at every call.
int probeTextureEdge(const void* command_queue);
// probeTextureEdge of the selected device, remembered: probes once; a failed probe is tried
// again by the next call.
int probeMaxTexSize();
// The remembered maximum; 0 before a successful probe.
int probedMaxTexSize();
// True when the maximum is known (above 0) and a side is larger than it.
bool exceedsMaxTextureSize(int width, int height, int maximum);
// The square tile edge that, with its halo, fits the maximum; 0 when none does or when the core
// would be narrower than the halo.
int computeTileSize(int width, int height, int max_texture, int margin);

// Writes a tile's core (x, y, tw × th) and up to kFadeWidth pixels of band to its right and
// below into `output`; `tile` is the haloed render whose top-left lies at (x0, y0). The first
// kFadeWidth columns (rows) of a tile not in the first column (row) fade in from what is there.
void stitchTile(cv::Mat& output, const cv::Mat& tile, int x, int y, int tw, int th, int x0, int y0);

namespace morvanta {
struct TextureHolder;
} // namespace morvanta

// Waits until the queue has finished everything up to a read of `texture`: a copy of it into one
// texel, dispatched with wait-until-completed (binding the texture twice would be undefined).
void waitForTexture(const void* command_queue,
                    const std::shared_ptr<morvanta::TextureHolder>& texture);
