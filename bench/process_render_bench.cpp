// Times a whole-process film render step by step, in the order the program starts: the time
// before main (static initialisation and the loader), the data paths, the film resources, the
// catalogue, the device list, the GPU program (cache check, or build and warm-up), the texture
// size probe, the upload, then a first, second and third render with their read-backs. Each
// line gives the step's own time and the time since the process started, so that the fixed
// cost of a render shows beside the part that follows the image size.
//   bench_process_render <data root> <width> <height> [default|every|every-but-grain] [warm-up]
// A fresh data root is a cold start (the driver's kernel cache is kept under it); a second run
// over the same root is the start a user sees every day. The film and print profiles are
// packages of identity 64-cubes, as large as shipped profiles are.
#include "app/processing_guard.h"
#include "bench/bench_packages.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Milliseconds since the process started, by the kernel's own start time (10 ms ticks).
double sinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the command name's closing parenthesis; the start time is field 22.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const double startTicks = std::stod(field);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

using Clock = std::chrono::steady_clock;

// Prints a step's wall and CPU time (all threads) and the time since the process started.
class Steps {
public:
    Steps()
        : m_start(Clock::now())
        , m_cpu(cpuMs()) {}
    void done(const char* step) {
        const Clock::time_point now = Clock::now();
        const double cpu = cpuMs();
        std::printf("%-44s %8.0f ms  cpu %8.0f ms  since process start %8.0f ms\n", step,
                    std::chrono::duration<double, std::milli>(now - m_start).count(), cpu - m_cpu,
                    sinceProcessStart());
        m_start = now;
        m_cpu = cpu;
    }

private:
    Clock::time_point m_start;
    double m_cpu;
};

morvanta::State look(bool everyEffect, bool grain) {
    morvanta::State state;
    morvanta::make_default_state(state, morvanta::platform::CoreAssetsManager::instance());
    morvanta::bench::use_packages(state);
    if (everyEffect) {
        morvanta::processor::enableEveryEffect(state);
        // Without the grain, whose generation covers the film's whole canvas at any image size.
        state.grain_options.enabled = grain;
    } else {
        // The film look: the film and the print on, the rest at the start-up defaults.
        state.film.enabled = true;
        state.print_options.enabled = true;
    }
    return state;
}

} // namespace

int main(int argc, char** argv) {
    std::printf("%-44s %8s     %8s         %8.0f ms\n", "before main (loader, static set-up)", "",
                "", sinceProcessStart());
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_process_render <data root> <width> <height> "
                             "[default|every|every-but-grain] "
                             "[warm-up]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path root = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const std::string which = argc > 4 ? argv[4] : "default";
    const bool every = which.starts_with("every");
    const bool grain = which != "every-but-grain";
    const bool warmUp = argc > 5 && std::string(argv[5]) == "warm-up";
    fs::create_directories(root / "driver");
    if (!std::getenv("POCL_CACHE_DIR")) {
        setenv("POCL_CACHE_DIR", (root / "driver").c_str(), 1);
    }
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);

    Steps steps;
    morvanta::platform::initDataPaths();
    steps.done("data paths, package reader");
    morvanta::load_film_resources();
    steps.done("film resources");
    if (!fs::exists(morvanta::bench::package_container() / morvanta::bench::kFilmPackage)) {
        morvanta::bench::write_packages();
    }
    steps.done("(bench) profile packages written");
    morvanta::platform::CoreAssetsManager::instance().reload();
    steps.done("catalogue reload");
    ProcessingGuard::instance().setReadinessCheck([] { return true; });
    if (warmUp) {
        morvanta::DeviceManager::setProgramWarmUp(morvanta::processor::programWarmUp());
    }
    auto& devices = morvanta::DeviceManager::instance();
    const std::string device = devices.autoSelectDevice();
    steps.done("device list");
    if (const morvanta::Error error = devices.selectDevice(device); error.code) {
        std::fprintf(stderr, "program: %s\n", error.message().c_str());
        return 1;
    }
    steps.done(warmUp ? "GPU program (cache check or build, warm-up)"
                      : "GPU program (cache check or build)");
    probeMaxTexSize();
    steps.done("texture size probe");

    cv::Mat image(height, width, CV_32FC4);
    cv::randu(image, 0.0f, 1.0f);
    steps.done("(bench) image made");
    MorvantaProcessor engine(image);
    steps.done("queue, upload");
    for (const char* which : {"first render", "second render", "third render"}) {
        morvanta::State state = look(every, grain);
        engine.filmProcess(state, true);
        steps.done(
            (std::string(which) +
             (every ? (grain ? " (every effect)" : " (every effect but grain)") : " (film look)") +
             (engine.getOutputImage().empty() ? " — no output" : ""))
                .c_str());
    }
    return 0;
}
