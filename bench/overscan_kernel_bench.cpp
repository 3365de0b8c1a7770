// Times the overscan kernel with the Super 35mm gate on a 6000 x 4000 rgba32float texture on the
// device at the default settings (static gate, so the prepared gate is reused after the first
// render), beside the memory floor: a device copy of the same texture with
// "kernel_morvanta_pass". Medians of 5 runs after a warm-up; the first render, which decodes
// and prepares the gate, is timed on its own.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/overscan/overscan_kernel.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/pass_kernel.h"

#include <chrono>
#include <cstdio>

namespace {

using morvanta::bench::median_ms;

using morvanta::bench::kFrameHeight;
using morvanta::bench::kFrameWidth;
constexpr int kRuns = 5;

} // namespace

int main() {
    morvanta::load_film_resources();
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    const auto source = bench.upload();
    const auto destination = bench.make();
    morvanta::State state;
    state.overscan.enabled = true;
    state.overscan.id = "film_gates_academy_super_35mm_137";

    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::OverscanKernel overscan(queue, state.overscan, source, destination, true, "");

    const double floor_ms = median_ms([&] { pass.process(); });
    const auto start = std::chrono::steady_clock::now();
    overscan.process();
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double overscan_ms = median_ms([&] { overscan.process(); });

    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("texture: %zu x %zu rgba32float, Super 35mm gate, default settings, median of %d\n",
                kFrameWidth, kFrameHeight, kRuns);
    std::printf("%-16s %10.2f ms  1.00 x floor (device copy)\n", "floor", floor_ms);
    std::printf("%-16s %10.2f ms  %.2f x floor\n", "overscan", overscan_ms, overscan_ms / floor_ms);
    std::printf("%-16s %10.2f ms  %.2f x floor (decodes and prepares the gate)\n",
                "overscan, first", first_ms, first_ms / floor_ms);
    return 0;
}
