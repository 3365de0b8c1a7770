// Separable convolution of an image, one channel plane at a time ("kernel_convolve_horizontal"
// and "kernel_convolve_vertical" in gpu/framework/shaders/generic/UnaryKernel.cl). The weight
// functions give each channel its taps and the resolution it is filtered at; subclasses supply
// them.
#pragma once

#include "gpu/framework/channels_transform.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/shader_types.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvanta {

namespace impl {
struct UnaryKernelImpl;
} // namespace impl

class UnaryKernel : public PassKernel {
public:
    // Fills the taps of one channel (centred on element size / 2; none leaves the channel
    // unfiltered) and returns the channel's resolution factor, 1 / 2^k.
    using WeightFunction = std::function<float(int channel, std::vector<float>& weights,
                                               const std::optional<std::any>& user_data)>;

    struct Options {
        WeightFunction row;
        WeightFunction col;
        std::optional<std::any> user_data;
        float weight_scale = 1.0f;
        MVNT_EdgeMode edge_mode = MVNT_ADDRESS_CLAMP;
    };

    UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const Options& options,
                const ChannelsTransform& transform, bool wait_until_completed,
                const std::string& library_path);
    ~UnaryKernel() override;

    // Splits the source, filters each channel that has taps and merges into the destination.
    // Channels that are not filtered are copied from the source. Without a source nothing
    // runs; without a destination it throws std::runtime_error.
    void process() override;

    virtual void set_options(const Options& options);
    virtual const Options& get_options();
    virtual const Options& get_options() const;
    virtual void set_user_data(const std::optional<std::any>& user_data);

    void set_channels_transform(const ChannelsTransform& transform);
    const ChannelsTransform& get_channels_transform() const;

private:
    std::shared_ptr<impl::UnaryKernelImpl> m_impl;
};

} // namespace morvanta
