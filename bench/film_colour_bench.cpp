// Times each film colour kernel, the generic filters and the transfers on a 6000 x 4000
// rgba32float texture beside the memory floor (a multi-threaded host pass over the same bytes),
// printed as a table. Kernels run at their default settings with the switches they need turned
// on. Medians of 5 runs after a warm-up.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "gpu/framework/blend_kernel.h"
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/erode_kernel.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/kernels/ca_reduction_kernel.h"
#include "gpu/kernels/camera_profile_kernel.h"
#include "gpu/kernels/color_head_kernel.h"
#include "gpu/kernels/film_compression.h"
#include "gpu/kernels/film_expand_kernel.h"
#include "gpu/kernels/film_normalize_kernel.h"
#include "gpu/kernels/film_print_kernel.h"
#include "gpu/kernels/film_print_profile_kernel.h"
#include "gpu/kernels/film_profile_kernel.h"
#include "gpu/kernels/film_saturation_kernel.h"
#include "gpu/kernels/output_blend_kernel.h"
#include "gpu/kernels/source_boost.h"
#include "gpu/kernels/wb_kernel.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using morvanta::bench::median_ms;

struct Row {
    std::string name;
    std::function<void()> run;
};

} // namespace

int main() {
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const void* queue = bench.queue();
    const auto source = bench.upload();
    const auto destination = bench.make();
    const auto half =
        bench.make(morvanta::bench::kFrameWidth / 2, morvanta::bench::kFrameHeight / 2);

    morvanta::State state;
    state.input.enabled = true;
    state.input.developer.enabled = true;
    state.input.ca_reduction.enabled = true;
    state.film_compression.enabled = true;

    std::vector<Row> rows;
    const auto add = [&rows](std::string name, auto kernel) {
        rows.push_back({std::move(name), [kernel] { kernel->process(); }});
    };
    const auto add_film = [&](std::string name, auto kernel) {
        rows.push_back({std::move(name),
                        [kernel, source, destination] { kernel->process(source, destination); }});
    };
    using namespace morvanta;
    add("ColorHeadKernel",
        std::make_shared<ColorHeadKernel>(queue, state, source, destination, true, ""));
    add("CAReductionKernel",
        std::make_shared<CAReductionKernel>(queue, state, source, destination, true, ""));
    add("FilmNormalizeKernel",
        std::make_shared<FilmNormalizeKernel>(queue, source, destination, true, true, ""));
    add("FilmCompression",
        std::make_shared<FilmCompression>(queue, state, source, destination, true, ""));
    add("FilmPrintProfileKernel",
        std::make_shared<FilmPrintProfileKernel>(queue, state, source, destination, true, ""));
    add("FilmProfileKernel",
        std::make_shared<FilmProfileKernel>(queue, state, source, destination, true, ""));
    add("CameraProfileKernel",
        std::make_shared<CameraProfileKernel>(queue, state, source, destination, true, ""));
    add_film("FilmPrintKernel",
             std::make_shared<FilmPrintKernel>(queue, state, source, destination, true, ""));
    add("SourceBoost (developer on)",
        std::make_shared<SourceBoost>(queue, state, source, destination, true, ""));
    add("OutputBlendKernel",
        std::make_shared<OutputBlendKernel>(queue, state, source, source, destination, true, ""));
    add("WBKernel", std::make_shared<WBKernel>(queue, state, source, destination, true, ""));
    add("FilmSaturationKernel",
        std::make_shared<FilmSaturationKernel>(queue, state, source, destination, true, ""));
    add("FilmExpandKernel",
        std::make_shared<FilmExpandKernel>(queue, state, source, destination, true, ""));
    add("PassKernel", std::make_shared<PassKernel>(queue, source, destination, true, ""));
    add("GaussianBlur, radius 25",
        std::make_shared<GaussianBlur>(queue, source, destination, 25.0f, ChannelsTransform{},
                                       MVNT_ADDRESS_CLAMP, 0.001f, true, ""));
    add("FastBlur, radius 25",
        std::make_shared<FastBlur>(queue, source, destination, 25.0f, true, ""));
    add("DilateKernel, size 5",
        std::make_shared<DilateKernel>(queue, source, destination, 5, 1, true, ""));
    add("ErodeKernel, size 5",
        std::make_shared<ErodeKernel>(queue, source, destination, 5, 1, true, ""));
    add("ResampleKernel bicubic, 1/2",
        std::make_shared<ResampleKernel>(queue, source, half, MVNT_Bicubic, true, ""));
    add("BlendKernel normal, 0.5",
        std::make_shared<BlendKernel>(queue, source, destination, source, nullptr, 0.5f,
                                      MVNT_Normal, MVNT_Bilinear, true, ""));

    std::vector<float> back(bench.pixels().size());
    rows.push_back({"TextureHolder::Make from host", [&bench] { (void)bench.upload(); }});
    rows.push_back({"get_contents to host",
                    [&] { (void)destination->get_contents(back.data(), bench.desc().length()); }});

    const double floor_ms = median_ms([&] { bench.host_floor(); });
    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("texture: %zu x %zu rgba32float, median of 5 after a warm-up\n",
                morvanta::bench::kFrameWidth, morvanta::bench::kFrameHeight);
    std::printf("| %-30s | %10s | %8s |\n", "kernel", "ms", "x floor");
    std::printf("|%s|%s|%s|\n", std::string(32, '-').c_str(),
                std::string(11, '-').append(":").c_str(), std::string(9, '-').append(":").c_str());
    std::printf("| %-30s | %10.1f | %8.2f |\n", "host floor (all cores)", floor_ms, 1.0);
    double film_sum = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double ms = median_ms(rows[i].run);
        if (i < 13) {
            film_sum += ms;
        }
        std::printf("| %-30s | %10.1f | %8.2f |\n", rows[i].name.c_str(), ms, ms / floor_ms);
        std::fflush(stdout);
    }
    std::printf("film colour kernels summed: %.1f ms\n", film_sum);
    return 0;
}
