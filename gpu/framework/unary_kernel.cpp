#include "gpu/framework/unary_kernel.h"

#include "gpu/framework/channels_holder.h"
#include "gpu/framework/channels_input.h"
#include "gpu/framework/channels_output.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace morvanta {

namespace impl {

struct UnaryKernelImpl {
    UnaryKernel* owner = nullptr;
    UnaryKernel::Options options;
    ChannelsTransform transform;
    std::array<std::shared_ptr<MemoryHolder>, 4> row_weights;
    std::array<int, 4> row_sizes{};
    std::array<int, 4> column_sizes{};
    std::array<std::shared_ptr<MemoryHolder>, 4> column_weights;
    std::shared_ptr<ChannelsInput> input;
    std::shared_ptr<ChannelsOutput> output;
    std::shared_ptr<ChannelsHolder> scratch;
    std::array<ChannelsDesc::Scale, 4> scale{
        ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f},
        ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f}};
    std::array<bool, 4> enabled{};
    std::string library_path;
    std::shared_ptr<morvanta::Function> horizontal;
    std::shared_ptr<morvanta::Function> vertical;

    // Runs one weight function for one channel: the tap buffer, its size and the factor.
    void weights_of(const UnaryKernel::WeightFunction& function, int channel,
                    std::shared_ptr<MemoryHolder>& buffer, int& size, float& factor) {
        std::vector<float> taps;
        float result = 1.0f;
        if (function) {
            result = function(channel, taps, options.user_data);
        }
        size = static_cast<int>(taps.size());
        if (taps.empty()) {
            buffer.reset();
            factor = 1.0f;
            return;
        }
        for (float& tap : taps) {
            tap *= options.weight_scale;
        }
        buffer = MemoryHolder::Make(owner->get_command_queue(), taps.data(),
                                    taps.size() * sizeof(float), 1);
        factor = result;
    }

    void recompute() {
        if (!options.user_data || !options.user_data->has_value()) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            weights_of(options.row, i, row_weights[i], row_sizes[i], scale[i].first);
            enabled[i] = static_cast<bool>(row_weights[i]);
            weights_of(options.col, i, column_weights[i], column_sizes[i], scale[i].second);
        }
    }

    void convolve(morvanta::Function& function, const std::shared_ptr<MemoryHolder>& from,
                  const std::shared_ptr<MemoryHolder>& to, std::size_t width, std::size_t height,
                  const std::shared_ptr<MemoryHolder>& weights, int size, int channel) {
        const auto w = static_cast<std::int32_t>(width);
        const auto h = static_cast<std::int32_t>(height);
        function.execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(w, 2);
            encoder.set(h, 3);
            encoder.set(weights, 4);
            encoder.set(std::int32_t{size}, 5);
            encoder.set(static_cast<std::int32_t>(options.edge_mode), 6);
            encoder.set(std::int32_t{channel}, 7);
            return CommandEncoder::Size{width, height, 1};
        });
    }
};

} // namespace impl

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelsTransform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path)
    , m_impl(std::make_shared<impl::UnaryKernelImpl>()) {
    m_impl->owner = this;
    m_impl->options = options;
    m_impl->transform = transform;
    m_impl->library_path = library_path;
    m_impl->horizontal = std::make_shared<Function>(command_queue, "kernel_convolve_horizontal",
                                                    wait_until_completed, library_path);
    m_impl->vertical = std::make_shared<Function>(command_queue, "kernel_convolve_vertical",
                                                  wait_until_completed, library_path);
    m_impl->recompute();
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source) {
        return;
    }
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::runtime_error("UnaryKernel has no destination texture");
    }
    impl::UnaryKernelImpl& state = *m_impl;
    const bool wait = get_wait_completed();

    state.input =
        std::make_shared<ChannelsInput>(get_command_queue(), source, state.transform, state.scale,
                                        state.enabled, wait, state.library_path);
    state.input->process();
    const std::shared_ptr<ChannelsHolder> planes = state.input->get_channels();
    state.scratch = ChannelsHolder::Make(get_command_queue(), planes->get_desc(), state.enabled);
    state.recompute();

    for (int i = 0; i < static_cast<int>(planes->size()); ++i) {
        const std::shared_ptr<MemoryHolder>& plane = planes->get_plane(i);
        const std::shared_ptr<MemoryHolder>& scratch = state.scratch->get_plane(i);
        if (!state.row_weights[i] || !plane || !scratch) {
            continue;
        }
        const std::size_t width = planes->get_width(i);
        const std::size_t height = planes->get_height(i);
        state.convolve(*state.horizontal, plane, scratch, width, height, state.row_weights[i],
                       state.row_sizes[i], i);
        if (state.column_weights[i]) {
            state.convolve(*state.vertical, scratch, plane, width, height, state.column_weights[i],
                           state.column_sizes[i], i);
        }
    }
    state.scratch.reset();

    // A channel that is not filtered is a copy of the source, not whatever the destination
    // held before.
    bool all_planes = true;
    for (int i = 0; i < 4; ++i) {
        all_planes = all_planes && planes->get_plane(i);
    }
    if (!all_planes && source != destination) {
        PassKernel(get_command_queue(), source, destination, wait, state.library_path).process();
    }

    state.output =
        std::make_shared<ChannelsOutput>(get_command_queue(), destination, planes,
                                         state.transform.inverted(), wait, state.library_path);
    state.output->process();
}

void UnaryKernel::set_options(const Options& options) {
    m_impl->options = options;
    m_impl->recompute();
}

const UnaryKernel::Options& UnaryKernel::get_options() {
    return m_impl->options;
}

const UnaryKernel::Options& UnaryKernel::get_options() const {
    return m_impl->options;
}

void UnaryKernel::set_user_data(const std::optional<std::any>& user_data) {
    m_impl->options.user_data = user_data;
    m_impl->recompute();
}

void UnaryKernel::set_channels_transform(const ChannelsTransform& transform) {
    m_impl->transform = transform;
}

} // namespace morvanta
