// Times the film grain, the scan grain, the vignette, the halation, the bloom and their mixer
// (both on) on a 6000 x 4000 rgba32float texture on the device at the default settings, beside the
// memory floor: a device copy of the same texture with "kernel_morvanta_pass". Medians of 5 runs
// after a warm-up.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/film_bloom_kernel.h"
#include "gpu/kernels/film_grain_kernel.h"
#include "gpu/kernels/halation_bloom_mixer.h"
#include "gpu/kernels/halation_kernel.h"
#include "gpu/kernels/scan_grain_kernel.h"
#include "gpu/kernels/vignette_kernel.h"

#include <cstdio>

namespace {

using morvanta::bench::median_ms;

using morvanta::bench::kFrameHeight;
using morvanta::bench::kFrameWidth;
constexpr int kRuns = 5;

} // namespace

int main() {
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    const auto source = bench.upload();
    const auto destination = bench.make();
    const morvanta::State state;

    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::FilmGrainKernel grain(queue, state, source, destination, true, "");
    morvanta::ScanGrainKernel scan(queue, state, source, destination, true, "");
    morvanta::VignetteKernel vignette(queue, state, source, destination, true, "");
    morvanta::HalationKernel halation(queue, state, nullptr, nullptr, true, "");
    morvanta::FilmBloomKernel bloom(queue, state, nullptr, nullptr, true, "");
    morvanta::State both = state;
    both.halation_options.enabled = true;
    both.bloom_options.enabled = true;
    morvanta::HalationBloomMixer mixer(queue, both, source, destination, true, "");

    const double floor_ms = median_ms([&] { pass.process(); });
    const struct {
        const char* name;
        double ms;
    } rows[] = {
        {"film grain", median_ms([&] { grain.process(); })},
        {"scan grain", median_ms([&] { scan.process(); })},
        {"vignette", median_ms([&] { vignette.process(); })},
        {"halation", median_ms([&] { halation.process(source, destination); })},
        {"bloom", median_ms([&] { bloom.process(source, destination); })},
        {"mixer", median_ms([&] { mixer.process(); })},
    };

    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("texture: %zu x %zu rgba32float, default settings, median of %d\n", kFrameWidth,
                kFrameHeight, kRuns);
    std::printf("%-12s %10.2f ms  1.00 x floor (device copy)\n", "floor", floor_ms);
    for (const auto& row : rows) {
        std::printf("%-12s %10.2f ms  %.2f x floor\n", row.name, row.ms, row.ms / floor_ms);
    }
    return 0;
}
