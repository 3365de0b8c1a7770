#include "gpu/framework/histogram_image.h"

#include "gpu/framework/histogram_acc.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>

namespace morvanta {

namespace {

constexpr std::size_t kBins = 256;
constexpr std::size_t kChannels = 4;
// Per work group: 257 counters per channel, the last for values above 255 / 256.
constexpr std::size_t kBlockBytes = (kBins + 1) * kChannels * sizeof(std::uint32_t);

// Work items of the summing pass; each strides over the 1028 entries of a block.
constexpr std::size_t kSumItems = kBins * kChannels;

// At most this many work groups count (4 MiB of partial histograms); on larger images each work
// item counts several texels.
constexpr std::size_t kMaxGroups = 1024;
constexpr std::size_t kMaxGroupsAcross = 64;

// The work-group rule's blocks over the source, in a grid of at most kMaxGroups blocks.
ComputeSize counting_size(Function& function, const std::shared_ptr<TextureHolder>& source) {
    ComputeSize size = function.ask_compute_size(source);
    const std::size_t across = std::min(size.grid.width / size.block.width, kMaxGroupsAcross);
    const std::size_t down =
        std::min(size.grid.height / size.block.height,
                 std::max<std::size_t>(kMaxGroups / std::max<std::size_t>(across, 1), 1));
    size.grid.width = across * size.block.width;
    size.grid.height = down * size.block.height;
    size.threads_in_grid = across * down;
    return size;
}

// The largest power of two not above min(limit, 256): it divides the summing grid.
std::size_t sum_block(std::size_t limit) {
    std::size_t block = 1;
    while (block * 2 <= std::min<std::size_t>(limit, kBins)) {
        block *= 2;
    }
    return block;
}

} // namespace

HistogramImage::HistogramImage(const void* command_queue,
                               const std::shared_ptr<TextureHolder>& source, const Options& options,
                               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, "kernel_histogram_image", wait_until_completed, library_path)
    , m_options(options)
    , m_source(source) {
    if (!m_source) {
        return;
    }
    const std::size_t groups = counting_size(*this, m_source).threads_in_grid;
    m_partial = MemoryDesc{kBlockBytes * groups, 0, 9}.make(get_command_queue(), nullptr);
}

HistogramImage::~HistogramImage() = default;

void HistogramImage::process() {
    if (!m_source || !m_partial) {
        return;
    }
    const ComputeSize sizes = counting_size(*this, m_source);
    const std::size_t groups = sizes.threads_in_grid;
    if (m_partial->get_length() < kBlockBytes * groups) {
        m_partial = MemoryDesc{kBlockBytes * groups, 0, 9}.make(get_command_queue(), nullptr);
    }

    std::shared_ptr<TextureHolder> input = m_source;
    if (m_options.transform == 1) {
        TextureDesc desc = m_source->get_desc();
        desc.label = "histogram input";
        input = TextureHolder::Make(get_command_queue(), desc);
        StreamTransform(get_command_queue(), m_source, input, m_options.space, m_options.direction,
                        1.0f, true, get_library_path())
            .process();
    }

    execute(sizes, [&](CommandEncoder& encoder) {
        encoder.set(input, 0);
        encoder.set(static_cast<std::int32_t>(m_options.luma_type), 1);
        encoder.set(m_partial, 2);
        encoder.set(static_cast<std::int32_t>(groups), 3);
    });

    impl::HistogramAcc acc(get_command_queue(), m_partial, kBins, kChannels, m_options, true,
                           get_library_path());
    acc.process(kSumItems, sum_block(acc.get_block_max_size()), groups);
    m_histogram = acc.get_result();
}

const Histogram& HistogramImage::get_histogram() const {
    return m_histogram;
}

} // namespace morvanta
