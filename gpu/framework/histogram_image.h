// The histogram of a texture on the GPU: 256 bins for each of R, G, B and a luminance, counted
// per work group in local memory and then summed. Optionally the texture first passes through
// a StreamTransform into another encoding. Bin 0 holds values <= 0, bin k (k >= 1) values in
// ((k - 1) / 256, k / 256]; the top bin also holds everything above 1, so clipping shows.
#pragma once

#include "core/states/color_space.h"
#include "gpu/framework/function.h"
#include "gpu/framework/histogram.h"
#include "gpu/framework/transform_direction.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

struct MemoryHolder;

// Weights of the luminance channel, passed to the kernel as a 32-bit value.
enum MORVANTA_LumaType_t : std::int32_t {
    MORVANTA_LUMA_TYPE_YCbCr = 0, // (0.299, 0.587, 0.114)
    MORVANTA_LUMA_TYPE_YUV = 1,   // (0.2125, 0.7154, 0.0721)
    MORVANTA_LUMA_TYPE_Mean = 2,  // (0.3333, 0.3333, 0.3333)
};

class HistogramImage : public Function {
public:
    struct Options {
        // Clears the outermost trim_low bins at the dark end and trim_high at the bright end
        // (fractions scale the next bin); both are clamped to [0, 256].
        bool trim = false;
        float trim_low = 1.0f;
        float trim_high = 1.0f;
        // 1: count the texture after a StreamTransform of `space` in `direction`.
        int transform = 1;
        states::ColorSpace space;
        MVNT_TransformDirection direction = MVNT_Forward;
        MORVANTA_LumaType_t luma_type = MORVANTA_LUMA_TYPE_YCbCr;
    };

    HistogramImage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    ~HistogramImage() override;

    // Counts the source; does nothing without a source. GPU failures throw std::runtime_error.
    void process();
    const Histogram& get_histogram() const;

private:
    Options m_options;
    Histogram m_histogram{4, 256};
    std::shared_ptr<TextureHolder> m_source;
    std::shared_ptr<MemoryHolder> m_partial;
};

} // namespace morvanta
