#include "gpu/kernels/glow_plane.h"

#include "gpu/framework/view_port_holder.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

GlowPlane glow_plane(float basic, const ViewPortHolder* viewport, std::size_t width,
                     std::size_t height) {
    GlowPlane plane;
    const float rows = static_cast<float>(height);
    float frame_rows = rows;
    if (viewport) {
        const float share = viewport->get_size().y;
        const float full = viewport->get_full_size().y;
        // An empty or degenerate viewport keeps the whole-frame plane.
        if (share > 0.0f && std::isfinite(share) && full > 0.0f && std::isfinite(full)) {
            plane.share = share;
            frame_rows = full;
        }
    }
    // The rows the region gets at the frame's working scale, in its own texels at most.
    const float frame_plane = std::min(basic, frame_rows);
    float scale = plane.share * frame_plane / rows;
    if (!(scale < 1.0f)) {
        scale = 1.0f;
    }
    auto side = [scale](std::size_t extent) {
        return std::max<std::size_t>(static_cast<std::size_t>(static_cast<float>(extent) * scale),
                                     1);
    };
    plane.width = side(width);
    plane.height = side(height);
    plane.of_frame = std::min(1.0f, static_cast<float>(plane.height) / (plane.share * frame_plane));
    return plane;
}

} // namespace morvanta
