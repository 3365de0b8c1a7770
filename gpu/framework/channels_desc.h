// The size of an image split into channel planes, with each channel's (x, y) size factor.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace morvanta {

struct ChannelsDesc {
    using Scale = std::pair<float, float>;

    std::size_t width = 0;
    std::size_t height = 0;
    std::array<Scale, 4> scale{Scale{1.0f, 1.0f}, Scale{1.0f, 1.0f}, Scale{1.0f, 1.0f},
                               Scale{1.0f, 1.0f}};
};

} // namespace morvanta
