/*
 * Draws false colours in up to three passes: this object, itself an overlay kernel, lays the grey
 * bar over the source, m_map_pass replaces the colours, and m_scale_pass adds the scale. The bar
 * has to precede the mapping to be coloured by it, while the scale follows and keeps its own
 * colours. The constructor passes no pictures; set_destination installs them, and process uses
 * what is fitted by then.
 */
#include "gpu/kernels/false_colors_kernel.h"

#include "gpu/kernels/false_color_images.h"
#include "gpu/kernels/film_constants.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <vector>

namespace morvanta {

namespace {

constexpr OverlayKernel::Options kLegendOptions{1.0f, false, false};
constexpr int kBicubic = 1;

const std::vector<float>& color_map() {
    static const std::vector<float> map = false_color_map();
    return map;
}

} // namespace

FalseColorsKernel::FalseColorsKernel(const void* command_queue, Options options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, kLegendOptions, kBicubic,
                    wait_until_completed, library_path)
    , m_options(options) {
    m_map_pass = std::make_shared<Kernel>(command_queue, kMapKernelName, destination, destination,
                                          wait_until_completed, library_path);
    m_scale_pass = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr,
                                                   kLegendOptions, kBicubic, wait_until_completed,
                                                   library_path);
    const std::vector<float>& map = color_map();
    m_color_map = MemoryHolder::Make(command_queue, map.data(), map.size() * sizeof(float), 1);
    // Three floats make one colour, so the 16 palette colours are 48 floats and give 16 levels.
    m_levels = static_cast<int>(map.size() / 3);
    // The callback holds a plain pointer to this object, which must therefore stay in place while
    // the pass can run. The destination is looked up at each call, so the dispatch size follows
    // the texture that process set last.
    m_map_pass->argument_callback = [this](CommandEncoder& encoder) {
        encoder.set(m_color_map, 2);
        encoder.set(m_levels, 3);
        return CommandEncoder::Size::from_texture(m_map_pass->get_destination());
    };
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{}, source, destination, wait_until_completed,
                        library_path) {}

FalseColorsKernel::~FalseColorsKernel() = default;

void FalseColorsKernel::set_option(Options options) {
    m_options = options;
}

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    // The base setters do not fit: each picture is fitted once, when it is installed.
    Kernel::set_destination(destination);
    m_scale_pass->Kernel::set_destination(destination);
    // Without a destination there is no size class to choose; the pictures installed before stay,
    // and process returns early.
    if (!destination) {
        return;
    }
    const int size_class = overlay_size_class(destination);
    set_overlay(
        overlay::false_color_gradient_image_instance().get(get_command_queue(), size_class));
    m_scale_pass->set_overlay(
        overlay::false_color_scale_image_instance().get(get_command_queue(), size_class));
}

// Makes a new texture only when the slot is empty or the descriptor has changed, so frames of one
// format reuse the same one. Needs a destination to be set, as the descriptor is taken from it.
std::shared_ptr<TextureHolder> FalseColorsKernel::working(std::shared_ptr<TextureHolder>& slot) {
    const TextureDesc desc = get_destination()->get_desc();
    if (!slot || !(slot->get_desc() == desc)) {
        slot = TextureHolder::Make(get_command_queue(), desc);
    }
    return slot;
}

void FalseColorsKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    // One image is never read and written by one dispatch, so each pass writes a texture of
    // its own and the last one writes the destination.
    const bool bar = m_options.scale_enabled && fitted_overlay();
    const bool scale = m_options.scale_enabled && m_scale_pass->fitted_overlay();
    // With both legend parts the image goes from source to m_bar_output, m_map_output and
    // destination; with neither, the mapping alone goes from source to destination.
    std::shared_ptr<TextureHolder> mapped_from = source;
    if (bar) {
        const std::shared_ptr<TextureHolder> target = working(m_bar_output);
        // The base's setter, so that the fitted bar is not fitted again to a same-sized texture.
        Kernel::set_destination(target);
        Kernel::process();
        // Put back before the next call of working, which reads the descriptor from the current
        // destination, and so that callers find their own texture again.
        Kernel::set_destination(destination);
        mapped_from = target;
    }
    const std::shared_ptr<TextureHolder> mapped = scale ? working(m_map_output) : destination;
    m_map_pass->set_source(mapped_from);
    m_map_pass->set_destination(mapped);
    m_map_pass->process();
    if (scale) {
        // Only the source changes here; the scale pass already got the final destination from the
        // constructor or set_destination.
        m_scale_pass->set_source(mapped);
        m_scale_pass->process();
    }
}

} // namespace morvanta
