// Times the overscan kernel with the Super 35mm gate on a 6000 x 4000 rgba32float texture on the
// device at the default settings (static gate, so the prepared gate is reused after the first
// render), beside the memory floor: a device copy of the same texture with
// "kernel_morvanta_pass". Medians of 5 runs after a warm-up; the first render, which decodes
// and prepares the gate, is timed on its own.
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/overscan/overscan_kernel.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using morvanta::bench::median_ms;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
constexpr int kRuns = 5;

} // namespace

int main() {
    morvanta::load_film_resources();
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* queue = registry.get_default_command_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    morvanta::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    std::vector<float> pixels(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = (i % 4 == 3) ? 1.0f : static_cast<float>(i % 1021) / 1020.0f;
    }
    const auto source = morvanta::TextureHolder::Make(queue, desc, pixels.data());
    const auto destination = morvanta::TextureHolder::Make(queue, desc);
    morvanta::State state;
    state.overscan.enabled = true;
    state.overscan.id = "film_gates_academy_super_35mm_137";

    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::OverscanKernel overscan(queue, state, source, destination, true, "");

    const double floor_ms = median_ms([&] { pass.process(); });
    const auto start = std::chrono::steady_clock::now();
    overscan.process();
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double overscan_ms = median_ms([&] { overscan.process(); });

    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    std::printf("texture: %zu x %zu rgba32float, Super 35mm gate, default settings, median of %d\n",
                kWidth, kHeight, kRuns);
    std::printf("%-16s %10.2f ms  1.00 x floor (device copy)\n", "floor", floor_ms);
    std::printf("%-16s %10.2f ms  %.2f x floor\n", "overscan", overscan_ms, overscan_ms / floor_ms);
    std::printf("%-16s %10.2f ms  %.2f x floor (decodes and prepares the gate)\n",
                "overscan, first", first_ms, first_ms / floor_ms);
    registry.return_command_queue(queue);
    return 0;
}
