/*
 * Alternates between one pooled half-float texture and the destination: the row pass fills the
 * pooled texture, the column pass fills the destination, and the destination then feeds the next
 * round. A single lambda in process() serves both directions and tells them apart by the step
 * vector. The hooks texels_per_item() and columns_per_run() say how much one work-item covers, and
 * the dispatch extent shrinks to match. With zero passes the kernel is bypassed for a plain copy.
 */
#include "gpu/framework/morph_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace morvanta {

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                         std::size_t passes, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path)
    , m_size(size)
    , m_passes(passes) {}

void MorphKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source and a destination");
    }
    if (m_passes == 0) {
        if (source != destination) {
            PassKernel(get_command_queue(), source, destination, get_wait_completed(),
                       get_library_path())
                .process();
        }
        return;
    }
    // The temporary takes the destination's dimensions, not the source's, so a size difference is
    // absorbed by the first row pass.
    TextureDesc desc = destination->get_desc();
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    desc.mem_flags = 8;
    const std::shared_ptr<TextureHolder> temporary =
        TexturePool::shared().acquire(get_command_queue(), desc);
    // The kernel takes a signed 32-bit size, so larger values are capped at 2147483647 instead of
    // wrapping in the cast.
    const auto size = static_cast<std::int32_t>(
        std::min<std::size_t>(m_size, std::numeric_limits<std::int32_t>::max()));
    auto pass = [&](const std::shared_ptr<TextureHolder>& from,
                    const std::shared_ptr<TextureHolder>& to, std::array<std::int32_t, 2> step) {
        // A kernel taking runs handles several texels along the step per work-item where the
        // windows of neighbours overlap (equal sizes); the run is its argument 4.
        const bool takes_runs = texels_per_item() > 1;
        // Decided per pass: a source of another size forces single texels for the first row pass,
        // while later passes can still use runs.
        const bool runs = takes_runs && from->get_width() == to->get_width() &&
                          from->get_height() == to->get_height();
        const auto run = static_cast<std::int32_t>(runs ? texels_per_item() : 1);
        execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(size, 2);
            encoder.set(step, 3);
            // A kernel with a run parameter needs argument 4 even when the run is 1; one without
            // it has no such index to set.
            if (takes_runs) {
                encoder.set(run, 4);
            }
            CommandEncoder::Size extent = CommandEncoder::Size::from_texture(to);
            const auto items = [](std::size_t n, std::size_t per) { return (n + per - 1) / per; };
            const auto along = static_cast<std::size_t>(run);
            // A run down the columns also takes several columns.
            const std::size_t across = runs && step[1] != 0 ? columns_per_run() : 1;
            // Rounding up keeps the last partial run: a width of 100 with runs of 16 gives (100 +
            // 15) / 16 = 7 items. A column pass over 1920x1080 with that run and one column per
            // item dispatches 1920x68.
            extent.width = step[0] != 0 ? items(extent.width, along) : items(extent.width, across);
            extent.height = step[1] != 0 ? items(extent.height, along) : extent.height;
            return extent;
        });
    };
    std::shared_ptr<TextureHolder> input = source;
    for (std::size_t i = 0; i < m_passes; ++i) {
        pass(input, temporary, {1, 0});
        pass(temporary, destination, {0, 1});
        input = destination;
    }
}

// An override must match what its kernel writes, because the column pass divides its width by this
// value; too large a count would leave columns unwritten.
std::size_t MorphKernel::columns_per_run() const {
    return 1;
}

std::size_t MorphKernel::get_size() const {
    return m_size;
}

std::size_t MorphKernel::get_passes() const {
    return m_passes;
}

} // namespace morvanta
