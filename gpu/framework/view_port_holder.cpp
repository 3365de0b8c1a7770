/*
 * Keeps a viewport inside the frame by clamping the origin first and then cutting the size, so
 * origin 0.75 with size 0.5 gets size 0.25.
 */
#include "gpu/framework/view_port_holder.h"

#include <algorithm>

namespace morvanta {

ViewPortHolder::ViewPortHolder(Pair origin, Pair size, Pair extent, Pair full_size)
    : m_origin{std::clamp(origin.x, 0.0f, 1.0f), std::clamp(origin.y, 0.0f, 1.0f)}
    , m_size(size)
    , m_extent(extent)
    , m_full_size(full_size) {
    if (m_origin.x + m_size.x > 1.0f) {
        m_size.x = 1.0f - m_origin.x;
    }
    if (m_origin.y + m_size.y > 1.0f) {
        m_size.y = 1.0f - m_origin.y;
    }
}

} // namespace morvanta
