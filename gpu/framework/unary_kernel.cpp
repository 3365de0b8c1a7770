/*
 * Convolves an image in separate channel planes: the source is split, rows are filtered from plane
 * to scratch, columns from scratch back to plane, and one merge pass writes the planes over an
 * image that supplies the other channels. The weight functions run in recompute, at construction
 * and when options or user data are set, and leave tap buffers, sizes, scales and enabled flags in
 * the implementation struct. process only reads these, so repeated runs do not call the weight
 * functions. The split and the scratch planes are kept between runs and rebuilt when marked stale
 * or when the planes change.
 */
#include "gpu/framework/unary_kernel.h"

#include "gpu/framework/channels_holder.h"
#include "gpu/framework/channels_input.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace morvanta {

namespace impl {

// Texels along x per work-item of the merge and of the convolutions.
constexpr std::int32_t kMergeRun = 16;
// Passed to the kernel and also used to divide the global width, so both sides agree on how many
// texels one work-item covers.
constexpr std::int32_t kConvolveRun = 16;

struct UnaryKernelImpl {
    // Raw back pointer for reaching the command queue; the constructor sets it before the first
    // recompute.
    UnaryKernel* owner = nullptr;
    UnaryKernel::Options options;
    ChannelsTransform transform;
    std::array<std::shared_ptr<MemoryHolder>, 4> row_weights;
    std::array<int, 4> row_sizes{};
    std::array<int, 4> column_sizes{};
    std::array<std::shared_ptr<MemoryHolder>, 4> column_weights;
    std::shared_ptr<ChannelsInput> input;
    std::shared_ptr<ChannelsHolder> scratch;
    // Resolution factors of each channel, the row function's first and the column function's
    // second; 1 is full size.
    std::array<ChannelsDesc::Scale, 4> scale{
        ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f},
        ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f}};
    // Follows the row taps; handed to the split and to the scratch planes as the choice of
    // channels.
    std::array<bool, 4> enabled{};
    std::string library_path;
    std::shared_ptr<morvanta::Function> horizontal;
    std::shared_ptr<morvanta::Function> vertical;
    std::shared_ptr<morvanta::Function> merge;
    // The split is made again when the scales or the filtered channels change.
    bool input_stale = true;
    // The planes the scratch planes were made for.
    std::shared_ptr<ChannelsHolder> scratch_of;

    // Runs one weight function for one channel: the tap buffer, its size and the factor.
    void weights_of(const UnaryKernel::WeightFunction& function, int channel,
                    std::shared_ptr<MemoryHolder>& buffer, int& size, float& factor) {
        std::vector<float> taps;
        float result = 1.0f;
        if (function) {
            result = function(channel, taps, options.user_data);
        }
        size = static_cast<int>(taps.size());
        // An unset function and one that adds no taps end alike: null buffer, size 0 and factor 1,
        // whatever factor was returned.
        if (taps.empty()) {
            buffer.reset();
            factor = 1.0f;
            return;
        }
        // Taps 1, 2, 1 with a weight_scale of 0.25 become 0.25, 0.5, 0.25, stored in 3 * 4 = 12
        // bytes.
        for (float& tap : taps) {
            tap *= options.weight_scale;
        }
        buffer = MemoryHolder::Make(owner->get_command_queue(), taps.data(),
                                    taps.size() * sizeof(float), 1);
        factor = result;
    }

    void recompute() {
        // Without user data the weight functions are not called, and buffers, scales and flags
        // stay as they were; right after construction that means no channel is enabled.
        if (!options.user_data || !options.user_data->has_value()) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            weights_of(options.row, i, row_weights[i], row_sizes[i], scale[i].first);
            enabled[i] = static_cast<bool>(row_weights[i]);
            weights_of(options.col, i, column_weights[i], column_sizes[i], scale[i].second);
        }
        // The scales and enabled flags reach ChannelsInput through its constructor, so a kept
        // split would go on using the old ones.
        input_stale = true;
    }

    // The split of the source, kept between runs while its scales and channels stay.
    void split(const std::shared_ptr<TextureHolder>& source, bool wait) {
        if (input_stale || !input) {
            input = std::make_shared<ChannelsInput>(owner->get_command_queue(), source, transform,
                                                    scale, enabled, wait, library_path);
            input_stale = false;
        } else {
            // Source, transform and waiting may differ from run to run, so a kept split gets them
            // each time.
            input->set_source(source);
            input->set_transform(transform);
            input->set_wait_completed(wait);
        }
        input->process();
    }

    // Every plane into the source's other channels in one pass; the source must not be the
    // destination.
    void merge_over(const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const ChannelsHolder& planes,
                    bool wait) {
        // Made at the first merge, so a kernel that filters nothing never creates it.
        if (!merge) {
            merge = std::make_shared<morvanta::Function>(owner->get_command_queue(),
                                                         "planes_to_image", wait, library_path);
        }
        merge->set_wait_completed(wait);
        // The split was given the forward transform; the merge gets its inverse to return to the
        // source's encoding.
        const ChannelsTransform inverse = transform.inverted();
        const std::uint32_t at_merge = inverse.transform_at_merge ? 1u : 0u;
        std::uint32_t mask = 0;
        int first = -1;
        std::array<std::int32_t, 4> widths{};
        std::array<std::int32_t, 4> heights{};
        std::array<std::uint32_t, 4> curves{};
        // Planes 0 and 2 give mask 1 | 4 = 5 and first 0. With no plane at all first stays -1,
        // which is no valid index, so process calls this only after it has seen a plane.
        for (int i = 0; i < 4; ++i) {
            if (planes.get_plane(i)) {
                mask |= 1u << i;
                first = first < 0 ? i : first;
                // Sizes go per plane, since the factors let channels be filtered at different
                // resolutions.
                widths[i] = static_cast<std::int32_t>(planes.get_width(i));
                heights[i] = static_cast<std::int32_t>(planes.get_height(i));
                // The curve becomes 0 unless the inverse is to be applied at the merge.
                curves[i] = inverse.transform[i] * at_merge;
            }
        }
        merge->execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(destination, 1);
            for (int i = 0; i < 4; ++i) {
                // OpenCL needs every kernel argument set, so the slot of a missing plane gets the
                // first present one; the mask tells which slots count.
                encoder.set(planes.get_plane(planes.get_plane(i) ? i : first), 2 + i);
            }
            encoder.set(widths, 6);
            encoder.set(heights, 7);
            encoder.set(mask, 8);
            encoder.set(inverse.slope, 9);
            encoder.set(inverse.offset, 10);
            encoder.set(curves, 11);
            encoder.set(static_cast<std::int32_t>(inverse.direction), 12);
            encoder.set(static_cast<std::int32_t>(inverse.trtype), 13);
            encoder.set(kMergeRun, 14);
            CommandEncoder::Size extent = CommandEncoder::Size::from_texture(destination);
            // Rounded up so that the last texels are covered: a width of 4001 gives 4016 / 16 =
            // 251 work-items, and the last run reaches past the edge.
            extent.width = (extent.width + kMergeRun - 1) / kMergeRun;
            return extent;
        });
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
            encoder.set(kConvolveRun, 8);
            // A width of 100 gives 115 / 16 = 7 runs, which span 112 texels; the true width in
            // argument 2 tells where the row ends.
            return CommandEncoder::Size{(width + kConvolveRun - 1) / kConvolveRun, height, 1};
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
    // Comes last, since it reads the owner for the queue and the options for the weight functions.
    m_impl->recompute();
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    // Checked before the destination, so without a source the call returns quietly even if the
    // destination is missing too.
    if (!source) {
        return;
    }
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::runtime_error("UnaryKernel has no destination texture");
    }
    impl::UnaryKernelImpl& state = *m_impl;
    const bool wait = get_wait_completed();

    state.split(source, wait);
    const std::shared_ptr<ChannelsHolder> planes = state.input->get_channels();
    // scratch_of shares ownership of the old planes, so a new holder cannot turn up at their
    // address and pass for them in this comparison.
    if (!state.scratch || state.scratch_of != planes) {
        state.scratch =
            ChannelsHolder::Make(get_command_queue(), planes->get_desc(), state.enabled);
        state.scratch_of = planes;
    }

    bool any_plane = false;
    for (int i = 0; i < static_cast<int>(planes->size()); ++i) {
        const std::shared_ptr<MemoryHolder>& plane = planes->get_plane(i);
        any_plane = any_plane || plane;
        const std::shared_ptr<MemoryHolder>& scratch = state.scratch->get_plane(i);
        if (!state.row_weights[i] || !plane || !scratch) {
            continue;
        }
        const std::size_t width = planes->get_width(i);
        const std::size_t height = planes->get_height(i);
        // Goes to scratch because neighbouring texels still need the unfiltered values that
        // writing in place would overwrite.
        state.convolve(*state.horizontal, plane, scratch, width, height, state.row_weights[i],
                       state.row_sizes[i], i);
        if (state.column_weights[i]) {
            // Goes back into the plane, since merge_over reads the planes and not the scratch.
            state.convolve(*state.vertical, scratch, plane, width, height, state.column_weights[i],
                           state.column_sizes[i], i);
        }
    }

    // A channel that is not filtered is a copy of the source, not whatever the destination
    // held before.
    if (source != destination) {
        if (any_plane) {
            state.merge_over(source, destination, *planes, wait);
        } else {
            PassKernel(get_command_queue(), source, destination, wait, state.library_path)
                .process();
        }
        return;
    }
    // In place with nothing filtered, the destination already is the result.
    if (!any_plane) {
        return;
    }
    // In place the unfiltered channels come from a kept copy of the destination, since one
    // texture must not be bound as two arguments: one merge of every plane instead of a fresh
    // copy and a pass per channel.
    const std::shared_ptr<TextureHolder> before =
        TexturePool::shared().acquire(get_command_queue(), destination->get_desc());
    // The convolutions wrote only to planes, so the destination still holds the original texels
    // when it is copied here.
    PassKernel(get_command_queue(), destination, before, wait, state.library_path).process();
    state.merge_over(before, destination, *planes, wait);
}

// Replaces the user data along with the functions, scale and edge mode, so options without user
// data do not reach the weight functions.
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

// std::any has no equality comparison, so setting equal data again still recomputes the taps and
// makes the next run split anew.
void UnaryKernel::set_user_data(const std::optional<std::any>& user_data) {
    m_impl->options.user_data = user_data;
    m_impl->recompute();
}

void UnaryKernel::set_channels_transform(const ChannelsTransform& transform) {
    // No stale mark is needed: split passes the transform on at each run, and merge_over inverts
    // it afresh.
    m_impl->transform = transform;
}

const ChannelsTransform& UnaryKernel::get_channels_transform() const {
    return m_impl->transform;
}

} // namespace morvanta
