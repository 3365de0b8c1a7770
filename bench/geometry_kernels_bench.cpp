// Times the frame geometry kernels on a 6000 x 4000 rgba32float texture beside one pass of
// "kernel_morvanta_pass" (the memory floor): the transform (a render into its temporary and the
// copy), the overscan overlay with a frame 400 rows shorter, and the viewport overlay of a
// quarter-size picture. Medians of 5 runs after a warm-up.
#include "bench/bench_timing.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/overscan_overlay_kernel.h"
#include "gpu/kernels/transform_kernel.h"
#include "gpu/kernels/viewport_overlay_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;

// Used for inputs and destination alike, so each texture starts with its pages written. The ramp
// runs from 0 to 1 (index 1020 gives 1.0, index 1021 starts again at 0). Since 1021 is not a
// multiple of 4, the pattern shifts against the channels instead of repeating per pixel.
std::shared_ptr<morvanta::TextureHolder> texture(const void* queue, std::size_t width,
                                                 std::size_t height) {
    morvanta::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> pixels(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<float>(i % 1021) / 1020.0f;
    }
    return morvanta::TextureHolder::Make(queue, desc, pixels.data());
}

} // namespace

int main() {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    // Borrowed from the registry and handed back at the end of main; a null queue ends the run
    // before any texture is made.
    const void* queue = registry.get_default_command_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    const auto source = texture(queue, kWidth, kHeight);
    const auto destination = texture(queue, kWidth, kHeight);
    const auto frame = texture(queue, kWidth, kHeight - 400);
    const auto picture = texture(queue, kWidth / 2, kHeight / 2);

    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::TransformKernel transform(queue, {0.05f, -0.02f, 0.1f, 0.9f, 0.9f}, source,
                                        destination, true, "");
    morvanta::OverscanOverlayKernel overscan(queue, source, destination, frame, {}, true, "");
    // The pair comes to 1500 and 1000, which is half of the space a 3000 x 2000 picture leaves in
    // the 6000 x 4000 frame on each axis.
    morvanta::ViewportOverlayKernel viewport(queue, source, destination, picture,
                                             {kWidth / 4.0f, kHeight / 4.0f}, true, "");
    // The rows refer to the kernels above through their common base and do not own them, so one
    // loop can time them all. The floor comes first, to be compared by eye: no ratio is printed.
    const struct {
        const char* name;
        morvanta::Kernel& kernel;
    } rows[] = {
        {"kernel_morvanta_pass (floor)", pass},
        {"kernel_transformation + copy", transform},
        {"kernel_morvanta_overscan_overlay", overscan},
        {"kernel_morvanta_viewport_overlay", viewport},
    };
    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    std::printf("texture: %zu x %zu rgba32float\n", kWidth, kHeight);
    for (const auto& row : rows) {
        std::printf("%-34s %8.2f ms median of 5\n", row.name,
                    morvanta::bench::median_ms([&] { row.kernel.process(); }));
    }
    registry.return_command_queue(queue);
    return 0;
}
