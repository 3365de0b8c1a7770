// Times the film grain, the scan grain, the vignette, the halation, the bloom and their mixer
// (both on) on a 6000 x 4000 rgba32float texture on the device at the default settings, beside the
// memory floor: a device copy of the same texture with "kernel_morvanta_pass". Medians of 5 runs
// after a warm-up, with the process CPU time per run. An argument keeps only the rows whose names
// contain it.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"
#include "film/effects/vignette/vignette_kernel.h"
#include "gpu/framework/pass_kernel.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

using morvanta::bench::median_ms;

using morvanta::bench::kFrameHeight;
using morvanta::bench::kFrameWidth;
constexpr int kRuns = 5;

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Row {
    const char* name;
    std::function<void()> run;
};

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    const auto source = bench.upload();
    const auto destination = bench.make();
    const morvanta::State state;

    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::FilmGrainKernel grain(queue, state.grain_options, source, destination, true, "");
    morvanta::ScanGrainKernel scan(queue, state.grain_options, source, destination, true, "");
    morvanta::VignetteKernel vignette(queue, state.vignette_options, source, destination, true, "");
    morvanta::HalationKernel halation(queue, state.halation_options, nullptr, nullptr, true, "");
    morvanta::FilmBloomKernel bloom(queue, state.bloom_options, nullptr, nullptr, true, "");
    morvanta::State both = state;
    both.halation_options.enabled = true;
    both.bloom_options.enabled = true;
    morvanta::HalationBloomMixer mixer(queue, morvanta::halation_bloom_inputs(both), source,
                                       destination, true, "");

    const Row rows[] = {
        {"film grain", [&] { grain.process(); }},
        {"scan grain", [&] { scan.process(); }},
        // The scan grain's softening of the picture on its own.
        {"scan softening",
         [&] {
             morvanta::grain::soften(
                 queue, source, destination,
                 scan.softening_radius(destination->get_width(), destination->get_height()),
                 state.grain_options.resolution_type, true, "");
         }},
        {"vignette", [&] { vignette.process(); }},
        {"halation", [&] { halation.process(source, destination); }},
        {"bloom", [&] { bloom.process(source, destination); }},
        {"mixer", [&] { mixer.process(); }},
    };
    // The warm-up run counts in the CPU time, so it is divided by the runs plus one.
    const auto timed = [](const std::function<void()>& run, double& cpu) {
        const double before = cpu_ms();
        const double ms = median_ms(run, kRuns);
        cpu = (cpu_ms() - before) / (kRuns + 1);
        return ms;
    };

    double floor_cpu = 0.0;
    const double floor_ms = timed([&] { pass.process(); }, floor_cpu);
    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("texture: %zu x %zu rgba32float, default settings, median of %d\n", kFrameWidth,
                kFrameHeight, kRuns);
    std::printf("%-12s %10.2f ms  1.00 x floor (device copy) %10.1f cpu ms\n", "floor", floor_ms,
                floor_cpu);
    for (const Row& row : rows) {
        if (!only.empty() && std::string(row.name).find(only) == std::string::npos) {
            continue;
        }
        double cpu = 0.0;
        const double ms = timed(row.run, cpu);
        std::printf("%-12s %10.2f ms  %.2f x floor %10.1f cpu ms\n", row.name, ms, ms / floor_ms,
                    cpu);
        std::fflush(stdout);
    }
    return 0;
}
