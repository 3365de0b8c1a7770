// The plane a glow (halation, bloom) works on for a region of the frame: the frame's working
// scale (at most `basic` rows for the whole frame) applied to the rows the region covers, so
// that a tile or a viewport spreads its glow as far in the frame as the whole frame does.
#pragma once

#include <cstddef>

namespace morvanta {

class ViewPortHolder;

struct GlowPlane {
    std::size_t width = 0;
    std::size_t height = 0;
    // The region's share of the frame's height (1 for the whole frame). Always the height:
    // a region taller than wide in a wider frame is scaled like the frame, not by its shape.
    float share = 1.0f;
    // Working rows per row of the plane the whole frame works at: below 1 where the region is
    // shown smaller than that (a view at fit), so that a radius set in the frame's working texels
    // spreads as far in the frame.
    float of_frame = 1.0f;
};

// For a source of width x height showing the viewport's region (the whole frame without one).
GlowPlane glow_plane(float basic, const ViewPortHolder* viewport, std::size_t width,
                     std::size_t height);

} // namespace morvanta
