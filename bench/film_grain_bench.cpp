// Times the film grain (FilmGrainKernel at the record's defaults) on a 6000 x 4000 frame: the
// whole frame, and a 1600 x 1000 view of the whole frame (the viewport pipe of a zoomed-out
// editor); each with its field kept, as after the first render of a state, in the fast forms and
// in the per-sample forms they are tested against, and with the field generated each time, as a
// new process's first render generates it. Prints the median of
// 5 runs after a warm-up, then one more run with each dispatch waited for: the wall and process
// CPU time of each kernel by name, and the device's CPU variant and the load average beside them.
//   bench_film_grain [row filter]     ("view": the 1.6 MP rows alone)
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/grain_field_cache.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/impl_function.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::bench::cpu_ms;
using morvanta::bench::load_average;

// One run with each dispatch waited for: each kernel's wall and CPU time (and the host's work
// after it).
void dispatches(morvanta::FilmGrainKernel& kernel) {
    using Clock = std::chrono::steady_clock;
    struct Mark {
        std::string name;
        Clock::time_point at;
        double cpu;
    };
    std::vector<Mark> marks;
    {
        const morvanta::impl::QueueDispatchWatch watch(
            kernel.get_command_queue(), [&](const std::string& name) {
                marks.push_back({name, Clock::now(), cpu_ms()});
            });
        kernel.process();
    }
    const Mark end{"", Clock::now(), cpu_ms()};
    std::map<std::string, std::pair<double, double>> rows;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark& next = i + 1 < marks.size() ? marks[i + 1] : end;
        if (!rows.contains(marks[i].name)) {
            order.push_back(marks[i].name);
        }
        rows[marks[i].name].first +=
            std::chrono::duration<double, std::milli>(next.at - marks[i].at).count();
        rows[marks[i].name].second += next.cpu - marks[i].cpu;
    }
    for (const std::string& name : order) {
        std::printf("|   %-36s | %8.1f | CPU %8.1f |\n", name.c_str(), rows[name].first,
                    rows[name].second);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    std::printf("device: %s, load average %.1f\n",
                morvanta::bench::cpu_variant(bench.device_name()).c_str(), load_average());
    const morvanta::states::Grain record;

    struct Row {
        std::string name;
        std::size_t width, height;
        bool view;
        bool per_sample;
        bool generated = false;
    };
    constexpr std::size_t kW = morvanta::bench::kFrameWidth;
    constexpr std::size_t kH = morvanta::bench::kFrameHeight;
    const Row rows[] = {
        {"FilmGrainKernel 6000 x 4000", kW, kH, false, false},
        {"FilmGrainKernel 6000 x 4000, per sample", kW, kH, false, true},
        {"FilmGrainKernel view 1600 x 1000", 1600, 1000, true, false},
        {"FilmGrainKernel view 1600 x 1000, per sample", 1600, 1000, true, true},
        {"FilmGrainKernel 6000 x 4000, field generated", kW, kH, false, false, true},
        {"FilmGrainKernel view 1600 x 1000, field generated", 1600, 1000, true, false, true},
    };
    morvanta::grain::GrainFieldCache& cache = morvanta::grain::field_cache();
    const std::size_t kept = cache.max_bytes();
    for (const Row& row : rows) {
        if (!only.empty() && row.name.find(only) == std::string::npos) {
            continue;
        }
        // The device bench's pattern at the row's size.
        std::vector<float> pixels(row.width * row.height * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = (i % 4 == 3) ? 1.0f : static_cast<float>(i % 1021) / 1020.0f;
        }
        morvanta::TextureDesc desc = bench.desc();
        desc.width = row.width;
        desc.height = row.height;
        const auto picture = morvanta::TextureHolder::Make(queue, desc, pixels.data());
        const auto destination = bench.make(row.width, row.height);
        morvanta::FilmGrainKernel kernel(queue, record, picture, destination, true, "");
        if (row.per_sample) {
            kernel.use_per_sample_forms();
        }
        if (row.view) {
            const auto f = [](std::size_t v) { return static_cast<float>(v); };
            kernel.set_viewport(std::make_shared<morvanta::ViewPortHolder>(
                morvanta::ViewPortHolder::Pair{0.0f, 0.0f},
                morvanta::ViewPortHolder::Pair{1.0f, 1.0f},
                morvanta::ViewPortHolder::Pair{f(row.width), f(row.height)},
                morvanta::ViewPortHolder::Pair{f(morvanta::bench::kFrameWidth),
                                               f(morvanta::bench::kFrameHeight)}));
        }
        // A cache that holds nothing generates the field (and a view's box weights) every time.
        cache.set_max_bytes(row.generated ? 0 : kept);
        const double ms = morvanta::bench::median_ms([&] { kernel.process(); });
        std::printf("| %-38s | %8.1f |\n", row.name.c_str(), ms);
        dispatches(kernel);
    }
    return 0;
}
