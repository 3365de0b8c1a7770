/*
 * Computes the size of each of four channels from the image size and its scale factors, and
 * allocates a float buffer for the channels that are enabled and not empty. All of this happens in
 * the constructor; afterwards the accessors only look up the results, after checking the channel
 * index.
 */
#include "gpu/framework/channels_holder.h"

#include "gpu/framework/command.h"
#include "gpu/opencl/memory_holder.h"

#include <stdexcept>
#include <string>

namespace morvanta {

namespace impl {

struct ChannelItem {
    std::array<bool, 4> enabled{};
    std::shared_ptr<std::array<std::shared_ptr<MemoryHolder>, 4>> planes =
        std::make_shared<std::array<std::shared_ptr<MemoryHolder>, 4>>();
};

struct ChannelsHolder final : morvanta::ChannelsHolder, morvanta::Command {
    ChannelsHolder(const void* command_queue, const ChannelsDesc& desc,
                   const std::array<bool, 4>& enabled)
        : morvanta::Command(command_queue, false)
        , desc(desc)
        , item(std::make_shared<ChannelItem>())
        , channels(std::make_shared<std::array<ChannelsDesc, 4>>()) {
        item->enabled = enabled;
        // Sizes are filled in for disabled channels too, so a non-zero get_width does not mean
        // that a plane exists. Only a non-null get_plane does.
        for (int i = 0; i < 4; ++i) {
            ChannelsDesc& channel = (*channels)[i];
            // The cast drops the fraction: a width of 1921 at scale 0.5 gives 960.5 and so 960
            // texels.
            channel.width =
                static_cast<std::size_t>(static_cast<float>(desc.width) * desc.scale[i].first);
            channel.height =
                static_cast<std::size_t>(static_cast<float>(desc.height) * desc.scale[i].second);
            const std::size_t bytes = channel.width * channel.height * sizeof(float);
            // A tiny scale can round a side down to 0. Such a channel keeps a null plane, just
            // like a disabled one, instead of asking for an empty buffer.
            if (bytes != 0 && enabled[i]) {
                (*item->planes)[i] = MemoryHolder::Make(command_queue, nullptr, bytes, 8);
            }
        }
    }

    std::size_t get_width(int channel) const override { return at(channel).width; }
    std::size_t get_height(int channel) const override { return at(channel).height; }
    ChannelsDesc::Scale get_scale(int channel) const override {
        check(channel);
        return desc.scale[channel];
    }
    ChannelsDesc get_desc() const override { return desc; }
    // The returned reference points into this holder's array, so copy the shared_ptr if the plane
    // must outlive the holder.
    const std::shared_ptr<MemoryHolder>& get_plane(int channel) override {
        check(channel);
        return (*item->planes)[channel];
    }
    const std::shared_ptr<MemoryHolder>& get_plane(int channel) const override {
        check(channel);
        return (*item->planes)[channel];
    }
    std::size_t size() const override { return 4; }

    // Runs before each array lookup by channel, since operator[] on std::array does no range check
    // of its own.
    static void check(int channel) {
        if (channel < 0 || channel > 3) {
            throw std::out_of_range("ChannelsHolder has no channel " + std::to_string(channel));
        }
    }
    const ChannelsDesc& at(int channel) const {
        check(channel);
        return (*channels)[channel];
    }

    ChannelsDesc desc;
    std::shared_ptr<ChannelItem> item;
    std::shared_ptr<std::array<ChannelsDesc, 4>> channels;
};

} // namespace impl

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(const void* command_queue,
                                                     const ChannelsDesc& desc,
                                                     const std::array<bool, 4>& enabled) {
    return std::make_shared<impl::ChannelsHolder>(command_queue, desc, enabled);
}

} // namespace morvanta
