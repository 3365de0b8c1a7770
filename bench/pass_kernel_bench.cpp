// Times one pass of a 6000 x 4000 rgba32float texture through "kernel_morvanta_pass" on the
// device beside a host memcpy of the same bytes: the median of 5 runs after a warm-up.
#include "bench/bench_timing.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using morvanta::bench::median_ms;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
constexpr int kRuns = 5;

} // namespace

int main() {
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
        pixels[i] = static_cast<float>(i % 1024) / 1023.0f;
    }
    const auto source = morvanta::TextureHolder::Make(queue, desc, pixels.data());
    const auto destination = morvanta::TextureHolder::Make(queue, desc);
    morvanta::PassKernel pass(queue, source, destination, true, "");

    std::vector<float> copy(pixels.size());
    const double device_ms = median_ms([&] { pass.process(); });
    const double host_ms =
        median_ms([&] { std::memcpy(copy.data(), pixels.data(), desc.length()); });

    std::vector<float> back(pixels.size());
    const morvanta::Error error = destination->get_contents(back.data(), desc.length());
    if (error.code.value() != 0 || back != pixels) {
        std::fprintf(stderr, "the pass did not copy the texture: %s\n", error.message().c_str());
        return 1;
    }
    const double megabytes = static_cast<double>(desc.length()) / (1024.0 * 1024.0);
    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    std::printf("texture: %zu x %zu rgba32float, %.0f MiB\n", kWidth, kHeight, megabytes);
    std::printf("kernel_morvanta_pass: %.2f ms median of %d (%.0f MiB/s)\n", device_ms, kRuns,
                megabytes / device_ms * 1000.0);
    std::printf("host memcpy:          %.2f ms median of %d (%.0f MiB/s)\n", host_ms, kRuns,
                megabytes / host_ms * 1000.0);
    registry.return_command_queue(queue);
    return 0;
}
