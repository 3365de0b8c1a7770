// Lays an RGBA picture (a legend, a scale) over the frame: fitted inside the destination with
// its aspect kept, centred on the axis with room to spare, composited with its own alpha and an
// opacity ("kernel_overlay_image", gpu/framework/shaders/generic/OverlayKernel.cl).
#pragma once

#include "core/states/vector_types.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class OverlayKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_overlay_image";

    struct Options {
        float opacity = 1.0f;
        bool is_h_flipped = false;
        bool is_v_flipped = false;
    };

    // `interpolation` is an MVNT_InterpolationMode, the resampling of the fit.
    OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  const std::shared_ptr<TextureHolder>& overlay, Options options, int interpolation,
                  bool wait_until_completed, const std::string& library_path);
    ~OverlayKernel() override;

    // Stores the picture and fits it to the current destination.
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    // Sets the destination, then fits the picture to it.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    // Nothing beyond the textures when no picture has been fitted.
    void setup(CommandEncoder& encoder) override;

    // The picture as fitted to the last destination; null until a fit has run.
    const std::shared_ptr<TextureHolder>& fitted_overlay() const { return m_fitted; }
    const math::float2& offset() const { return m_offset; }

    struct Fit {
        std::size_t width = 0;
        std::size_t height = 0;
        float offset_x = 0.0f;
        float offset_y = 0.0f;
    };
    // The fitted size and the top-left corner of a picture in a destination, in single
    // precision; the free axis is the one whose width does not match exactly.
    static Fit fit_overlay(std::size_t destination_width, std::size_t destination_height,
                           std::size_t overlay_width, std::size_t overlay_height);

private:
    void fit_overlay();

    std::shared_ptr<TextureHolder> m_overlay;
    std::shared_ptr<TextureHolder> m_fitted;
    int m_interpolation;
    Options m_options;
    math::float2 m_offset{0.0f, 0.0f};
};

// The picture size class that suits a destination, by its width: 0 (1k) up to 1024, 1 (4k) up
// to 4096, 2 (8k) above.
int overlay_size_class(const std::shared_ptr<TextureHolder>& destination);

} // namespace morvanta
