// Second pass of the histogram: sums the work groups' partial histograms on the device and reads
// the sums back as one list of bins per channel.
#pragma once

#include "gpu/framework/function.h"
#include "gpu/framework/histogram_image.h"

#include <memory>
#include <string>
#include <vector>

namespace morvanta {

struct MemoryHolder;

namespace impl {

class HistogramAcc : public morvanta::Function {
public:
    HistogramAcc(const void* command_queue, const std::shared_ptr<MemoryHolder>& partial,
                 std::size_t bins, std::size_t channels, const HistogramImage::Options& options,
                 bool wait_until_completed, const std::string& library_path);

    // Sums the first `groups` blocks of the partial buffer with `global` work items in groups of
    // `block`. A failed read back throws std::runtime_error.
    void process(std::size_t global, std::size_t block, std::size_t groups);

    const std::vector<std::vector<float>>& get_result() const;

private:
    std::size_t m_bins = 0;
    std::size_t m_channels = 0;
    HistogramImage::Options m_options;
    std::shared_ptr<MemoryHolder> m_partial;
    std::shared_ptr<MemoryHolder> m_sum;
    std::vector<std::vector<float>> m_result;
};

} // namespace impl

} // namespace morvanta
