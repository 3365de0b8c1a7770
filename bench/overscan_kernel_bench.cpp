// Times the overscan kernel with the Super 35mm gate on a 6000 x 4000 rgba32float texture on the
// device at the default settings (static gate, so the prepared gate is reused after the first
// render), beside the memory floor: a device copy of the same texture with
// "kernel_morvanta_pass". Medians of 5 runs after a warm-up; the first render, which decodes
// and prepares the gate, is timed on its own. Then the editor's view: a 1600 x 1000 region (the
// slider benchmark's, 6000 x 3750 of the frame) with the vignette drawn inside the gate, when
// only the vignette changed (the placed picture kept) and when the source did (placed anew,
// each kernel's dispatch waited for: its row holds the kernel and the host's work up to the next
// dispatch). Medians of 15 after the strips' variants are prepared.
//   bench_overscan_kernel [view]   "view": the view's rows alone (no 24 MP texture, no lock)
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/vignette/vignette_kernel.h"
#include "film/overscan/overscan_kernel.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/impl_function.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using morvanta::bench::median_ms;

using morvanta::bench::kFrameHeight;
using morvanta::bench::kFrameWidth;
constexpr int kRuns = 5;
constexpr int kViewRuns = 15;
constexpr std::size_t kViewWidth = 1600;
constexpr std::size_t kViewHeight = 1000;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The view's rows.
void view(const void* queue, const morvanta::TextureDesc& frame, const std::vector<float>& pixels) {
    morvanta::TextureDesc desc = frame;
    desc.width = kViewWidth;
    desc.height = kViewHeight;
    const auto source = morvanta::TextureHolder::Make(queue, desc, pixels.data());
    const auto destination = morvanta::TextureHolder::Make(queue, desc);
    morvanta::State state;
    state.overscan.enabled = true;
    state.overscan.id = "film_gates_academy_super_35mm_137";
    state.vignette_options.enabled = true;
    morvanta::OverscanKernel overscan(queue, state.overscan, source, destination, true, "");
    overscan.set_viewport(std::make_shared<morvanta::ViewPortHolder>(
        morvanta::ViewPortHolder::Pair{0.0f, 0.03125f},
        morvanta::ViewPortHolder::Pair{1.0f, 0.9375f},
        morvanta::ViewPortHolder::Pair{static_cast<float>(kViewWidth),
                                       static_cast<float>(kViewHeight)},
        morvanta::ViewPortHolder::Pair{static_cast<float>(kFrameWidth),
                                       static_cast<float>(kFrameHeight)}));
    morvanta::VignetteKernel vignette(queue, state.vignette_options, nullptr, nullptr, true, "");
    overscan.set_interior(vignette.inside_gate());

    int change = 0;
    const auto render = [&](bool new_source) {
        ++change;
        state.vignette_options.exposure.value = -1.0f - 0.01f * static_cast<float>(change % 50);
        vignette.set_state(state.vignette_options);
        overscan.set_source_key(new_source ? "view " + std::to_string(change) : "view");
        overscan.process();
    };
    // The strips' variants, drawn anew on every render, prepared once each.
    for (int i = 0; i < 10; ++i) {
        render(true);
    }
    const double kept = median_ms([&] { render(false); }, kViewRuns);

    std::vector<double> anew;
    std::map<std::string, std::vector<double>> kernels;
    std::vector<std::string> order;
    for (int i = 0; i < kViewRuns; ++i) {
        std::vector<std::pair<std::string, Clock::time_point>> marks;
        std::optional<morvanta::impl::QueueDispatchWatch> watch;
        watch.emplace(queue,
                      [&](const std::string& kernel) { marks.emplace_back(kernel, Clock::now()); });
        const auto start = Clock::now();
        render(true);
        const auto end = Clock::now();
        watch.reset();
        anew.push_back(ms_between(start, end));
        std::map<std::string, double> run;
        for (std::size_t m = 0; m < marks.size(); ++m) {
            if (!kernels.contains(marks[m].first)) {
                order.push_back(marks[m].first);
            }
            run[marks[m].first] +=
                ms_between(marks[m].second, m + 1 < marks.size() ? marks[m + 1].second : end);
            kernels[marks[m].first];
        }
        for (const auto& [name, ms] : run) {
            kernels[name].push_back(ms);
        }
    }
    std::printf("view: %zu x %zu of %zu x %zu, the vignette inside the gate, median of %d\n",
                kViewWidth, kViewHeight, kFrameWidth, kFrameHeight, kViewRuns);
    std::printf("%-34s %8.2f ms\n", "view, vignette changed", kept);
    std::printf("%-34s %8.2f ms (each dispatch waited for)\n", "view, source changed",
                median(anew));
    for (const std::string& name : order) {
        std::printf("| %-32s | %8.2f |\n", name.c_str(), median(kernels[name]));
    }
}

} // namespace

int main(int argc, char** argv) {
    morvanta::load_film_resources();
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    if (argc > 1 && std::string(argv[1]) == "view") {
        std::printf("device: %s\n", bench.device_name().c_str());
        view(queue, bench.desc(), bench.pixels());
        return 0;
    }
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
    view(queue, bench.desc(), bench.pixels());
    return 0;
}
