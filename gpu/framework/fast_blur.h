// Two-pass line blur of whole RGBA textures ("kernel_convolve2_line" in
// shaders/shared/Convolve2.cl): pairs of taps fold into one bilinear read. Radii whose taps
// would exceed 17 texels run on rgba16float textures halved until they fit. Away from the edges
// a pass runs as the discrete filter those reads add up to (Taps::line).
#pragma once

#include "gpu/framework/kernel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

struct MemoryHolder;

class FastBlur : public Kernel {
public:
    struct Options {
        std::shared_ptr<MemoryHolder> weights;
        std::shared_ptr<MemoryHolder> offsets;
        int samples = 0;
        // The discrete filter and its span (first tap, taps, farthest offset rounded up).
        std::shared_ptr<MemoryHolder> line;
        std::array<std::int32_t, 4> span{};
        // The downscale factor of the working textures.
        float scale = 1.0f;
    };

    // Mode 0 folds Gaussian taps, mode 1 the wider deresolution taps.
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
             bool wait_until_completed, const std::string& library_path);
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius,
             bool wait_until_completed, const std::string& library_path);

    void process() override;
    // A zero radius copies the source. Source and destination may be the same texture.
    void fast_process(const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, const Options& options);
    // As fast_process, but a blur on a reduced plane stays there, for a reader that samples it
    // bilinearly at the destination's size anyway (what the last resample would give): returns
    // the texture holding the result, the destination when no plane was reduced.
    std::shared_ptr<TextureHolder>
    process_unexpanded(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);

    // Recomputes the tap buffers and the working scale.
    void set_radius(float radius);
    const Options& get_options() const;
    // Runs both passes texel by texel with their bilinear reads: the tests' reference.
    void use_texelwise() { m_texelwise = true; }

    // The folded taps of a radius: (weight, offset) per sample and the working scale, as
    // set_radius uploads them. `line` is what the two bilinear reads of every sample add up to
    // along a pass: texel x gets the sum of line[k] times texel x + first + k of the line blended
    // across the pass, wherever no read is clamped or replaced by the centre.
    struct Taps {
        std::vector<float> weights;
        std::vector<float> offsets;
        float scale = 1.0f;
        std::vector<float> line;
        int first = 0;
    };
    static Taps fold(float radius, int mode);
    // How many texels either side of one the blur of this radius reads; 0 when it copies.
    static int reach(float radius, int mode = 0);

private:
    std::shared_ptr<TextureHolder> blur(const std::shared_ptr<TextureHolder>& source,
                                        const std::shared_ptr<TextureHolder>& destination,
                                        const Options& options, bool expand);
    void line(const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
              const Options& options, float dx, float dy);

    std::array<float, 4> m_radius{};
    Options m_options;
    int m_mode;
    int m_limit = 17;
    bool m_texelwise = false;
};

} // namespace morvanta
