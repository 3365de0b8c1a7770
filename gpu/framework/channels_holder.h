// Up to four single-channel float planes of one image, each at its own size. Planes live on the
// device only (no host access) and as long as the holder.
#pragma once

#include "gpu/framework/channels_desc.h"

#include <array>
#include <cstddef>
#include <memory>

namespace morvanta {

struct MemoryHolder;

struct ChannelsHolder : std::enable_shared_from_this<ChannelsHolder> {
    // Channel i gets a plane of floor(width * scale.x) x floor(height * scale.y) floats when it
    // is enabled and that size is not empty. Buffer failures throw std::runtime_error.
    static std::shared_ptr<ChannelsHolder> Make(const void* command_queue, const ChannelsDesc& desc,
                                                const std::array<bool, 4>& enabled);

    // A channel outside 0 to 3 throws std::out_of_range.
    virtual std::size_t get_width(int channel) const = 0;
    virtual std::size_t get_height(int channel) const = 0;
    virtual ChannelsDesc::Scale get_scale(int channel) const = 0;
    virtual ChannelsDesc get_desc() const = 0;
    // Null when the channel has no plane.
    virtual const std::shared_ptr<MemoryHolder>& get_plane(int channel) = 0;
    virtual const std::shared_ptr<MemoryHolder>& get_plane(int channel) const = 0;
    virtual std::size_t size() const = 0;
    virtual ~ChannelsHolder() = default;
};

} // namespace morvanta
