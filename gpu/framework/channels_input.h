// Splits a texture into single-channel float planes ("image_to_one_channel" in
// gpu/framework/shaders/generic/Channels.cl, or "image_to_planes" for all planes at once when
// they share one size), each at its channel's scale and through the transform's curve.
#pragma once

#include "gpu/framework/channels_desc.h"
#include "gpu/framework/channels_holder.h"
#include "gpu/framework/channels_transform.h"
#include "gpu/framework/kernel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

namespace impl {
struct ChannelsInputImpl;
} // namespace impl

class ChannelsInput : public Kernel {
public:
    ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const ChannelsTransform& transform,
                  const std::array<ChannelsDesc::Scale, 4>& scale,
                  const std::array<bool, 4>& enabled, bool wait_until_completed,
                  const std::string& library_path);
    ~ChannelsInput() override;

    // Makes the planes on the first run (and after a source of another size), then fills every
    // plane there is. Without a source nothing runs.
    void process() override;
    // Keeps the planes only when the new source has their size.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    // The split has no destination: the argument is ignored.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    virtual void set_transform(const ChannelsTransform& transform);
    virtual const ChannelsTransform& get_transform() const;

    // Null before the first run.
    std::shared_ptr<ChannelsHolder> get_channels() const;

private:
    // One dispatch for every plane when they share one size; false when they do not.
    bool split_together(const std::shared_ptr<TextureHolder>& source, std::uint32_t at_split);

    std::shared_ptr<impl::ChannelsInputImpl> m_impl;
};

} // namespace morvanta
