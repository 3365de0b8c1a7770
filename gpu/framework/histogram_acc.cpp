/*
 * Adds up per-group partial histograms in one kernel run, then turns the integer sums into float
 * columns on the CPU. process() allocates the sum buffer, runs the kernel, reads the buffer back,
 * folds the overflow counter into the top bin and trims if asked. get_result() returns a reference
 * to the member that the next process() overwrites.
 */
#include "gpu/framework/histogram_acc.h"

#include "gpu/opencl/memory_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace morvanta::impl {

namespace {

// Clears `count` bins from one end of a column and scales the next one by the fraction left.
void trim_column(std::vector<float>& column, float low, float high) {
    const auto bins = static_cast<long>(column.size());
    // NaN passes std::clamp unchanged and would index with an undefined value: it trims nothing.
    low = std::isnan(low) ? 0.0f : std::clamp(low, 0.0f, static_cast<float>(bins));
    high = std::isnan(high) ? 0.0f : std::clamp(high, 0.0f, static_cast<float>(bins));
    const auto lo = static_cast<long>(std::floor(low));
    for (long i = 0; i < lo; ++i) {
        column[i] = 0.0f;
    }
    // When low equals the bin count, lo is one past the end and there is no bin left to scale.
    // Otherwise low = 2.25 clears bins 0 and 1 and multiplies bin 2 by 2 - 2.25 + 1 = 0.75.
    if (lo < bins) {
        column[lo] *= static_cast<float>(lo) - low + 1.0f;
    }
    const auto hi = static_cast<long>(std::floor(high));
    // The last bin not cleared from the bright end: with 256 bins and high = 1.5, hi is 1 and u is
    // 254, so bin 255 is cleared and bin 254 halved. With high = 256 u is -1, which is why the
    // arithmetic is signed and the loop start is held at 0.
    const long u = bins - 1 - hi;
    for (long i = std::max(u + 1, 0L); i < bins; ++i) {
        column[i] = 0.0f;
    }
    if (u > 0) {
        column[u] *= static_cast<float>(hi) - high + 1.0f;
    }
}

} // namespace

HistogramAcc::HistogramAcc(const void* command_queue, const std::shared_ptr<MemoryHolder>& partial,
                           std::size_t bins, std::size_t channels,
                           const HistogramImage::Options& options, bool wait_until_completed,
                           const std::string& library_path)
    : morvanta::Function(command_queue, "kernel_sum_partial_histogram_image", wait_until_completed,
                         library_path)
    , m_bins(bins)
    , m_channels(channels)
    , m_options(options)
    , m_partial(partial) {}

void HistogramAcc::process(std::size_t global, std::size_t block, std::size_t groups) {
    // One counter more than bins per channel, the same layout the reading loop below steps
    // through.
    const std::size_t counters = (m_bins + 1) * m_channels;
    m_sum = MemoryHolder::Make(get_command_queue(), counters * sizeof(std::uint32_t));

    ComputeSize size;
    size.grid = {global, 1, 1};
    size.block = {block, 1, 1};
    size.threads_in_grid = groups;
    execute(size, [&](CommandEncoder& encoder) {
        encoder.set(m_partial, 0);
        encoder.set(static_cast<std::int32_t>(groups), 1);
        encoder.set(m_sum, 2);
    });

    std::vector<std::uint8_t> bytes;
    const Error read = m_sum->get_contents(bytes);
    // A short read counts as a failure too, because the memcpy below takes the full length.
    if (read.code.value() != 0 || bytes.size() < counters * sizeof(std::uint32_t)) {
        throw std::runtime_error("Unable to read the histogram back: " + read.message());
    }
    std::vector<std::uint32_t> sums(counters);
    std::memcpy(sums.data(), bytes.data(), counters * sizeof(std::uint32_t));

    m_result.assign(m_channels, std::vector<float>(m_bins, 0.0f));
    for (std::size_t e = 0; e < m_channels; ++e) {
        // Channels lie one after another; with 256 bins channel 2 starts at counter 514.
        const std::uint32_t* channel = sums.data() + e * (m_bins + 1);
        for (std::size_t i = 0; i < m_bins; ++i) {
            m_result[e][i] = static_cast<float>(channel[i]);
        }
        // The counter above the last bin holds 1.0 and everything brighter: the top bin.
        m_result[e][m_bins - 1] += static_cast<float>(channel[m_bins]);
        // Trimming comes after the overflow counter is folded in, so trimming the bright end
        // removes those pixels as well.
        if (m_options.trim) {
            trim_column(m_result[e], m_options.trim_low, m_options.trim_high);
        }
    }
}

const std::vector<std::vector<float>>& HistogramAcc::get_result() const {
    return m_result;
}

} // namespace morvanta::impl
