// Times each stage of the film chain on its own, a row of film/effects each (made by its row, in
// chain order), and the scan grain, whole and its softening, on a 6000 x 4000 rgba32float texture
// on the device at the default settings with every effect on, beside the memory floor: a device
// copy of the same texture with "kernel_morvanta_pass". Medians of 5 runs after a warm-up, with the
// process CPU time per run. A stage that cannot run on these settings (no film profile bound)
// says why. An argument keeps only the rows whose stage or folder names contain it.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/effects.h"
#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "gpu/framework/pass_kernel.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::bench::cpu_ms;
using morvanta::bench::median_ms;

using morvanta::bench::kFrameHeight;
using morvanta::bench::kFrameWidth;
constexpr int kRuns = 5;

struct Row {
    std::string name;
    std::string folder;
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
    morvanta::State state;
    morvanta::effects::switch_every_effect_on(state);

    morvanta::PassKernel pass(queue, source, destination, true, "");
    std::vector<Row> rows;
    for (const morvanta::effects::Effect& effect : morvanta::effects::chain()) {
        // Made once, outside the timing: a stage keeps its caches between runs as in a chain.
        std::shared_ptr<morvanta::Kernel> stage;
        rows.push_back({std::string(effect.name), std::string(effect.id),
                        [&effect, &state, stage, queue, source, destination]() mutable {
                            if (!stage) {
                                stage = effect.make({queue, true, ""}, state);
                            }
                            stage->process(source, destination);
                        }});
    }
    // The chain's grain row is the film grain; the scan grain, then its softening on its own.
    morvanta::ScanGrainKernel scan(queue, state.grain_options, source, destination, true, "");
    rows.push_back({"scan grain", "grain", [&] { scan.process(); }});
    rows.push_back({"scan softening", "grain", [&] {
                        morvanta::grain::soften(queue, source, destination,
                                                scan.softening_radius(destination->get_width(),
                                                                      destination->get_height()),
                                                state.grain_options.resolution_type, true, "");
                    }});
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
    std::printf("%-22s %10.2f ms  1.00 x floor (device copy) %10.1f cpu ms\n", "floor", floor_ms,
                floor_cpu);
    for (const Row& row : rows) {
        if (!only.empty() && row.name.find(only) == std::string::npos &&
            row.folder.find(only) == std::string::npos) {
            continue;
        }
        double cpu = 0.0;
        double ms = 0.0;
        try {
            ms = timed(row.run, cpu);
        } catch (const std::exception& error) {
            std::printf("%-22s not run: %s\n", row.name.c_str(), error.what());
            continue;
        }
        std::printf("%-22s %10.2f ms  %.2f x floor %10.1f cpu ms\n", row.name.c_str(), ms,
                    ms / floor_ms, cpu);
        std::fflush(stdout);
    }
    return 0;
}
