// Lays an overlay (the gate frame or the perforation mask) centred over a picture and repeats it
// once above and below when it is shorter, like the neighbouring frames of a film strip
// ("kernel_morvanta_overscan_overlay", gpu/framework/shaders/shared/Overscan.cl). The
// destination may be a region of the frame the overlay is centred on (set_frame).
#pragma once

#include "gpu/framework/kernel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class OverscanOverlayKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_overscan_overlay";

    struct Options {
        float opacity = 1.0f;
        bool is_h_flipped = false;
        bool is_v_flipped = false;
    };
    static_assert(sizeof(Options) == 8);

    OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay, Options options,
                          bool wait_until_completed, const std::string& library_path);
    ~OverscanOverlayKernel() override;

    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    // The destination as the region from (left, top) of a frame of width x height texels, which
    // the source is read at; without it the frame is the destination.
    void set_frame(std::size_t left, std::size_t top, std::size_t width, std::size_t height);

    // A source that is also the destination is read while a temporary is written.
    void process() override;
    using Kernel::process;
    // Centres the overlay on the destination, then binds it with the options.
    void setup(CommandEncoder& encoder) override;

protected:
    std::size_t texels_per_item() const override;

private:
    std::shared_ptr<TextureHolder> m_overlay;
    Options m_options;
    // Texels from the destination's top-left to the overlay's.
    float m_offset[2] = {0.0f, 0.0f};
    // The destination's top-left in the frame, and the frame's size; zero for the destination.
    std::int32_t m_frame[4] = {0, 0, 0, 0};
};

} // namespace morvanta
