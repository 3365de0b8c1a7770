// The part of the full frame that a render covers, with the full-frame size that effect kernels
// scale their radii by. A plain value.
#pragma once

namespace morvanta {

class ViewPortHolder {
public:
    struct Pair {
        float x = 0.0f;
        float y = 0.0f;
    };

    // Clamps the origin to [0, 1] and shrinks the size so that the area ends inside the frame.
    ViewPortHolder(Pair origin, Pair size, Pair extent, Pair full_size);

    // Normalised frame coordinates.
    Pair get_origin() const { return m_origin; }
    Pair get_size() const { return m_size; }
    // Pixel extents.
    Pair get_extent() const { return m_extent; }
    Pair get_full_size() const { return m_full_size; }

private:
    Pair m_origin;
    Pair m_size;
    Pair m_extent;
    Pair m_full_size;
};

} // namespace morvanta
