// Times the first and the second full render with every effect on in one process, after the
// device manager has made sure of the GPU program, optionally with the program warm-up
// installed. Run it twice over one fresh data root: the first run is a cold start (the program
// and the driver's kernel variants are built), the second a warm one.
//   bench_first_render <data root> [warm-up]
#include "app/processing_guard.h"
#include "bench/bench_catalogue.h"
#include "bench/bench_packages.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "gpu/opencl/impl_function.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1600;
constexpr int kHeight = 1066;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

morvanta::State everyEffect() {
    morvanta::State state;
    morvanta::make_default_state(state, *morvanta::bench::catalogue());
    morvanta::bench::use_packages(state);
    morvanta::processor::enableEveryEffect(state);
    return state;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_first_render <data root> [warm-up]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const bool warmUp = argc > 2 && std::string(argv[2]) == "warm-up";
    fs::create_directories(root / "driver");
    // The driver keeps its compiled kernel variants here, so that a fresh root is a cold start.
    setenv("POCL_CACHE_DIR", (root / "driver").c_str(), 1);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::load_film_resources();
    morvanta::bench::write_packages();
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });
    if (warmUp) {
        morvanta::DeviceManager::install(
            {nullptr, nullptr, morvanta::processor::programWarmUp(morvanta::bench::catalogue())});
    }

    auto& devices = morvanta::DeviceManager::instance();
    const Clock::time_point build = Clock::now();
    const morvanta::Error error = devices.selectDevice(devices.autoSelectDevice());
    if (error.code) {
        std::fprintf(stderr, "program: %s\n", error.message().c_str());
        return 1;
    }
    std::printf("program ready%s: %.0f ms\n", warmUp ? " (with warm-up)" : "", msSince(build));
    const std::size_t before = morvanta::impl::dispatch_shapes_seen();

    cv::Mat image(kHeight, kWidth, CV_32FC4);
    cv::randu(image, 0.0f, 1.0f);
    MorvantaProcessor engine(image, guard, *morvanta::bench::catalogue());
    for (const char* which : {"first", "second"}) {
        morvanta::State state = everyEffect();
        const Clock::time_point start = Clock::now();
        engine.filmProcess(state, true);
        std::printf("%s full render %d x %d: %.0f ms%s\n", which, kWidth, kHeight, msSince(start),
                    engine.getOutputImage().empty() ? " — no output" : "");
    }
    std::printf("kernel variants first dispatched by the renders: %zu\n",
                morvanta::impl::dispatch_shapes_seen() - before);
    return 0;
}
