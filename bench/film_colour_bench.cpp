// Times each film colour kernel, the generic filters, the halation and bloom (whole and in parts,
// also at a 1600 x 1000 view's size) and the transfers on a 6000 x 4000 rgba32float texture beside
// the memory floor (a multi-threaded host pass over the same bytes), printed as a table with the
// device's CPU variant. Kernels run at their default settings with the switches they need turned
// on; the film and print profiles also with packages of identity LUTs of the shipped size (the
// cost does not depend on their content), at no push and pushed. Medians of 5 runs after a warm-up.
// On a shared machine the process CPU time per run (all the device's threads, warm-up included)
// says more than the wall time; the load average is printed beside the table. An argument times
// only the rows whose names hold it.
#include "bench/bench_catalogue.h"
#include "bench/bench_device.h"
#include "bench/bench_packages.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/ca_reduction/ca_reduction_kernel.h"
#include "film/effects/camera_profile/camera_profile_kernel.h"
#include "film/effects/color_head/color_head_kernel.h"
#include "film/effects/expand/film_expand_kernel.h"
#include "film/effects/film_compression/film_compression.h"
#include "film/effects/film_profile/film_normalize_kernel.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"
#include "film/effects/print/film_print_kernel.h"
#include "film/effects/print_profile/film_print_profile_kernel.h"
#include "film/effects/saturation/film_saturation_kernel.h"
#include "film/effects/source_boost/source_boost.h"
#include "film/effects/white_balance/wb_kernel.h"
#include "gpu/framework/blend_kernel.h"
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/erode_kernel.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/output_blend_kernel.h"
#include "platform/data_paths.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using morvanta::bench::cpu_ms;
using morvanta::bench::load_average;
using morvanta::bench::median_ms;

// A row's name does three jobs: it is the printed label, the text the command-line argument is
// searched in, and the key looked up in the summed set. Renaming a row of a film colour kernel
// therefore needs the same change in that set. The run function is the whole of what gets timed,
// so set-up work belongs outside it.
struct Row {
    std::string name;
    std::function<void()> run;
};

} // namespace

// Everything is built first and timed afterwards. The argument is applied in the printing loop at
// the end, so a filtered run still writes the packages, uploads the textures and constructs each
// kernel; only the timing of the other rows is saved.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // A scratch data root for the profile packages and the program cache.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("morvanta-colour-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    // The last argument replaces a value already in the environment, so a user's own data root is
    // not used. This comes ahead of initDataPaths, the package writing and the device bench, which
    // need the scratch root in place.
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::bench::write_packages();
    // Declared ahead of the textures, kernels and rows, so that it is destroyed after them: locals
    // go in reverse order, and all of those are made with its queue.
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        // The scratch directory is removed by hand on this path and at the end of main. Another
        // early return needs the same call.
        std::filesystem::remove_all(root);
        return 1;
    }
    const void* queue = bench.queue();
    const auto source = bench.upload();
    const auto destination = bench.make();
    const auto half =
        bench.make(morvanta::bench::kFrameWidth / 2, morvanta::bench::kFrameHeight / 2);

    // One state feeds the rows up to the LUT ones. What is not switched on here stays at the
    // record's defaults.
    morvanta::State state;
    state.input.enabled = true;
    state.input.developer.enabled = true;
    state.input.ca_reduction.enabled = true;
    state.film_compression.enabled = true;

    std::vector<Row> rows;
    // For kernels that got their textures in the constructor. The shared pointer is captured by
    // value, so the row keeps the kernel alive after the temporary passed in is gone. The generic
    // parameter lets one helper take unrelated kernel types.
    const auto add = [&rows](std::string name, auto kernel) {
        rows.push_back({std::move(name), [kernel] { kernel->process(); }});
    };
    // For kernels run through the process overload that takes the textures at the call. The
    // texture pointers are captured by value too, so the row holds a share in them.
    const auto add_film = [&](std::string name, auto kernel) {
        rows.push_back({std::move(name),
                        [kernel, source, destination] { kernel->process(source, destination); }});
    };
    using namespace morvanta;
    // The full-size kernels are given the same source and destination rather than being chained.
    // Each therefore works on the uploaded picture whatever ran before it, and leaving rows out
    // with the argument does not change the input of the others.
    add("ColorHeadKernel",
        std::make_shared<ColorHeadKernel>(queue, morvanta::color_head_inputs(state), source,
                                          destination, true, ""));
    add("CAReductionKernel", std::make_shared<CAReductionKernel>(queue, state.input.ca_reduction,
                                                                 source, destination, true, ""));
    add("FilmNormalizeKernel",
        std::make_shared<FilmNormalizeKernel>(queue, source, destination, true, true, ""));
    add("FilmCompression", std::make_shared<FilmCompression>(queue, state.film_compression, source,
                                                             destination, true, ""));
    add("FilmPrintProfileKernel",
        std::make_shared<FilmPrintProfileKernel>(queue, morvanta::film_print_profile_inputs(state),
                                                 source, destination, true, ""));
    add("FilmProfileKernel",
        std::make_shared<FilmProfileKernel>(queue, morvanta::film_profile_inputs(state), source,
                                            destination, true, ""));
    add("CameraProfileKernel",
        std::make_shared<CameraProfileKernel>(queue, morvanta::camera_profile_inputs(state), source,
                                              destination, true, ""));
    add_film("FilmPrintKernel", std::make_shared<FilmPrintKernel>(queue, state.print_options,
                                                                  source, destination, true, ""));
    add("SourceBoost (developer on)",
        std::make_shared<SourceBoost>(queue, morvanta::source_boost_inputs(state), source,
                                      destination, true, ""));
    // In a chain the unprocessed image is another texture than the processed one.
    const auto unprocessed = bench.upload();
    add("OutputBlendKernel", std::make_shared<OutputBlendKernel>(queue, state.output, unprocessed,
                                                                 source, destination, true, ""));
    add("WBKernel",
        std::make_shared<WBKernel>(queue, state.input.wb, source, destination, true, ""));
    add("FilmSaturationKernel", std::make_shared<FilmSaturationKernel>(
                                    queue, state.print_options, source, destination, true, ""));
    add("FilmExpandKernel",
        std::make_shared<FilmExpandKernel>(queue, state.expand, source, destination, true, ""));
    // A copy, so that the packages reach only the LUT rows; the profile rows added above were
    // built from the state without them. The packages were written at the start of main, before
    // this point.
    State profiled = state;
    morvanta::bench::use_packages(profiled);
    auto& catalogue = *morvanta::bench::catalogue();
    profiled.film.profile.set_cache_dir_path(catalogue.film_luts_cache_dir());
    profiled.film.profile.set_storage_dir_path(catalogue.container_dir());
    add("FilmProfileKernel, LUTs",
        std::make_shared<FilmProfileKernel>(queue, morvanta::film_profile_inputs(profiled), source,
                                            destination, true, ""));
    add("FilmPrintProfileKernel, LUTs",
        std::make_shared<FilmPrintProfileKernel>(
            queue, morvanta::film_print_profile_inputs(profiled), source, destination, true, ""));
    // Copied from the profiled state, so this row differs from the LUT row at no push in the ISO
    // index alone, and the gap between the two is the cost of pushing.
    State pushed = profiled;
    pushed.film.iso_index = 0.5f;
    add("FilmProfileKernel, LUTs, pushed",
        std::make_shared<FilmProfileKernel>(queue, morvanta::film_profile_inputs(pushed), source,
                                            destination, true, ""));
    add("PassKernel", std::make_shared<PassKernel>(queue, source, destination, true, ""));
    add("GaussianBlur, radius 25",
        std::make_shared<GaussianBlur>(queue, source, destination, 25.0f, ChannelsTransform{},
                                       MVNT_ADDRESS_CLAMP, 0.001f, true, ""));
    // The halation's form: small radii on red and green only, so no plane is halved.
    add("GaussianBlur, radii 3 and 2 (red, green)",
        std::make_shared<GaussianBlur>(queue, source, destination,
                                       std::array<float, 4>{3.0f, 2.0f, 0.0f, 0.0f},
                                       ChannelsTransform{}, MVNT_ADDRESS_CLAMP, 1e-8f, true, ""));
    // The glows at the frame's size (working planes 1080 rows high) and at a 1600 x 1000 view
    // of it (working planes as large as the view).
    State glows;
    // The glows start from a fresh default state, not from the one above, so the developer, CA
    // reduction and film compression switches are off here.
    glows.halation_options.enabled = true;
    glows.bloom_options.enabled = true;
    const auto view = bench.make(1600, 1000);
    // Run once during set-up and never timed. It fills the view from the frame, 3.75 times smaller
    // across (6000 to 1600) and 4 times down (4000 to 1000), so the view rows work on picture
    // content instead of an empty texture.
    ResampleKernel(queue, source, view, MVNT_Bilinear, true, "").process();
    const auto view_out = bench.make(1600, 1000);
    add("HalationBloomMixer",
        std::make_shared<HalationBloomMixer>(queue, halation_bloom_inputs(glows), source,
                                             destination, true, ""));
    add("HalationBloomMixer, 1600 x 1000",
        std::make_shared<HalationBloomMixer>(queue, halation_bloom_inputs(glows), view, view_out,
                                             true, ""));
    // The mixer's parts at the view's size.
    rows.push_back({"HalationKernel, 1600 x 1000",
                    [kernel = std::make_shared<HalationKernel>(queue, glows.halation_options,
                                                               nullptr, nullptr, true, ""),
                     view, view_out] { kernel->process(view, view_out); }});
    rows.push_back({"FilmBloomKernel, 1600 x 1000",
                    [kernel = std::make_shared<FilmBloomKernel>(queue, glows.bloom_options, nullptr,
                                                                nullptr, true, ""),
                     view, view_out] { kernel->process(view, view_out); }});
    // The options are derived by the bloom kernel's own function from the same bloom settings, so
    // this part is timed with what those settings yield and follows them when they change. The
    // emitter row below does likewise.
    add("EdgesDetector of the bloom, 1600 x 1000",
        std::make_shared<EdgesDetector>(queue, FilmBloomKernel::edges_options(glows.bloom_options),
                                        view, view_out, true, ""));
    add("FilmBloomEmitterKernel, 1600 x 1000",
        std::make_shared<FilmBloomEmitterKernel>(
            queue, FilmBloomKernel::emitter_options(glows.bloom_options), view, view_out, true,
            ""));
    add("FastBlur, radius 25",
        std::make_shared<FastBlur>(queue, source, destination, 25.0f, true, ""));
    add("DilateKernel, size 5",
        std::make_shared<DilateKernel>(queue, source, destination, 5, 1, true, ""));
    add("ErodeKernel, size 5",
        std::make_shared<ErodeKernel>(queue, source, destination, 5, 1, true, ""));
    // No scale is passed: the 1/2 comes from the destination, which is 3000 x 2000 against the
    // 6000 x 4000 source.
    add("ResampleKernel bicubic, 1/2",
        std::make_shared<ResampleKernel>(queue, source, half, MVNT_Bicubic, true, ""));
    add("BlendKernel normal, 0.5",
        std::make_shared<BlendKernel>(queue, source, destination, unprocessed, nullptr, 0.5f,
                                      MVNT_Normal, MVNT_Bilinear, true, ""));

    // Allocated once, outside the timed call, so the read-back row does not include the
    // allocation. The row captures it by reference, so it has to live until the loop below is
    // done. The size here counts floats, while the length given to get_contents counts bytes.
    std::vector<float> back(bench.pixels().size());
    rows.push_back({"TextureHolder::Make from host", [&bench] { (void)bench.upload(); }});
    rows.push_back(
        {"upload into a pooled texture",
         [&] { (void)TexturePool::shared().upload(queue, bench.desc(), bench.pixels().data()); }});
    rows.push_back({"get_contents to host",
                    [&] { (void)destination->get_contents(back.data(), bench.desc().length()); }});

    // The film colour kernels, the profiles with their LUTs at no push.
    const std::set<std::string> summed = {"ColorHeadKernel",
                                          "CAReductionKernel",
                                          "FilmNormalizeKernel",
                                          "FilmCompression",
                                          "FilmPrintProfileKernel, LUTs",
                                          "FilmProfileKernel, LUTs",
                                          "CameraProfileKernel",
                                          "FilmPrintKernel",
                                          "SourceBoost (developer on)",
                                          "OutputBlendKernel",
                                          "WBKernel",
                                          "FilmSaturationKernel",
                                          "FilmExpandKernel"};
    // The CPU time spans the whole median_ms call, which is one warm-up and five timed runs, hence
    // the division by 6: 1200 ms in total is reported as 200 ms per run. The divisor has to follow
    // any change to the number of runs there. As it covers all threads, the result can exceed the
    // wall time.
    const auto timed = [](const std::function<void()>& run, double& cpu) {
        const double before = cpu_ms();
        const double ms = median_ms(run);
        cpu = (cpu_ms() - before) / 6.0;
        return ms;
    };
    double floor_cpu = 0.0;
    // Measured before the rows, and whatever the argument, because each row's ratio is divided by
    // it.
    const double floor_ms = timed([&] { bench.host_floor(); }, floor_cpu);
    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("CPU variant: %s\n", morvanta::bench::cpu_variant(bench.device_name()).c_str());
    std::printf("texture: %zu x %zu rgba32float, median of 5 after a warm-up; load %.1f\n",
                morvanta::bench::kFrameWidth, morvanta::bench::kFrameHeight, load_average());
    std::printf("| %-30s | %10s | %8s | %10s |\n", "kernel", "ms", "x floor", "cpu ms");
    // Each dash run is the column's width plus its two padding spaces: 32 for 30, and 11 dashes
    // with a colon for 10. The colon right-aligns the column in Markdown. Names longer than 30
    // characters are not cut; they only push their line out.
    std::printf("|%s|%s|%s|%s|\n", std::string(32, '-').c_str(),
                std::string(11, '-').append(":").c_str(), std::string(9, '-').append(":").c_str(),
                std::string(11, '-').append(":").c_str());
    std::printf("| %-30s | %10.1f | %8.2f | %10.1f |\n", "host floor (all cores)", floor_ms, 1.0,
                floor_cpu);
    double film_sum = 0.0;
    double film_cpu = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A case-sensitive substring match: "FilmProfileKernel" selects the plain, the LUT and the
        // pushed row.
        if (!only.empty() && rows[i].name.find(only) == std::string::npos) {
            continue;
        }
        double cpu = 0.0;
        const double ms = timed(rows[i].run, cpu);
        // An exact match, unlike the filter, so the plain and pushed profile rows stay out and no
        // profile is counted twice. Rows skipped by the filter add nothing, so the sum then covers
        // only what ran.
        if (summed.contains(rows[i].name)) {
            film_sum += ms;
            film_cpu += cpu;
        }
        std::printf("| %-30s | %10.1f | %8.2f | %10.1f |\n", rows[i].name.c_str(), ms,
                    ms / floor_ms, cpu);
        // Shows each row as soon as it is timed, even when the output goes to a pipe or a file and
        // is buffered.
        std::fflush(stdout);
    }
    // The load average is read again here, so a change in the machine's load during the run shows
    // against the figure in the header.
    std::printf("film colour kernels summed: %.1f ms (cpu %.1f ms); load %.1f\n", film_sum,
                film_cpu, load_average());
    std::filesystem::remove_all(root);
    return 0;
}
