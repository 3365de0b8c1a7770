// Writes channel planes back into their channels of a texture ("one_channel_to_image" in
// gpu/framework/shaders/generic/Channels.cl), reading smaller planes bicubically and applying the
// transform's curve. Channels without a plane keep what the texture held.
#pragma once

#include "gpu/framework/channels_holder.h"
#include "gpu/framework/channels_transform.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

namespace impl {
struct ChannelsOutputImpl;
} // namespace impl

class ChannelsOutput : public Kernel {
public:
    ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                   const std::shared_ptr<ChannelsHolder>& channels,
                   const ChannelsTransform& transform, bool wait_until_completed,
                   const std::string& library_path);
    ~ChannelsOutput() override;

    // Throws std::runtime_error without a destination or planes to write.
    void process() override;
    // The merge has no source: the argument is ignored.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    virtual void set_transform(const ChannelsTransform& transform);
    virtual void set_channels(const std::shared_ptr<ChannelsHolder>& channels);
    virtual const ChannelsTransform& get_transform() const;

private:
    std::shared_ptr<impl::ChannelsOutputImpl> m_impl;
};

} // namespace morvanta
