// Times a whole-process film render step by step, in the order the program starts: the time
// before main (static initialisation and the loader), the data paths, the film resources, the
// catalogue, the device list, the GPU program (cache check, or build and warm-up), the start of
// the film profiles' load, the texture size probe, the upload, then a first, second and third
// render with their read-backs (and the kernel objects made meanwhile, when any were). Each
// line gives the step's own time and the time since the process started, so that the fixed
// cost of a render shows beside the part that follows the image size.
//   bench_process_render <data root> <width> <height> [default|every|every-but-grain] [warm-up]
//                        [stages]
// With "stages" every dispatch of the renders is waited for, and each kernel's time in the first
// and the second render is listed, largest difference first, with the growth of the resident
// memory meanwhile (fresh pages, slow to touch in a new process): what a new process pays once.
// Runs started back to back find the pages the last one gave back still fast to touch; a start
// a few seconds after the last faults them in from the host, as a user's does: leave a pause
// between runs when timing a first render.
// A fresh data root is a cold start (the driver's kernel cache is kept under it); a second run
// over the same root is the start a user sees every day. The film and print profiles are
// packages of identity 64-cubes, as large as shipped profiles are.
//   bench_process_render write-film-look <data root>
// writes the last state the editor opens a photo with under that root: the records' defaults on
// the catalogue's default film, the look a new edit takes when its film profiles are reloaded.
#include "app/app_paths.h"
#include "app/processing_guard.h"
#include "bench/bench_catalogue.h"
#include "bench/bench_packages.h"
#include "core/states/profile_catalog.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "gpu/opencl/impl_function.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/preset.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    morvanta::make_default_state(state, *morvanta::bench::catalogue());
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

// The process's resident pages (huge pages count as the small pages they hold): its growth is
// fresh memory touched for the first time, less what was given back.
long residentPages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident;
}

// The time from each dispatch to the next (the kernel's own, every dispatch waited for, and the
// host's work before the next) by kernel name, with the growth of the resident memory meanwhile;
// the time before the first dispatch and after the last under names of their own.
class StageTimes {
public:
    struct Time {
        double ms = 0.0;
        int count = 0;
        long grown = 0;
    };
    using Times = std::map<std::string, Time>;

    void start(const void* command_queue) {
        m_times.clear();
        m_last = Clock::now();
        m_resident = residentPages();
        m_name = "(before the first dispatch)";
        m_watch.emplace(command_queue, [this](const std::string& kernel) { mark(kernel); });
    }
    Times stop() {
        m_watch.reset();
        mark("");
        m_times["(after the last dispatch)"] = m_times[""];
        m_times.erase("");
        return m_times;
    }

private:
    void mark(const std::string& kernel) {
        const Clock::time_point now = Clock::now();
        const long resident = residentPages();
        Time& time = m_times[m_name];
        time.ms += std::chrono::duration<double, std::milli>(now - m_last).count();
        ++time.count;
        time.grown += resident - m_resident;
        m_name = kernel;
        m_last = now;
        m_resident = resident;
    }

    Times m_times;
    std::string m_name;
    Clock::time_point m_last;
    std::optional<morvanta::impl::QueueDispatchWatch> m_watch;
    long m_resident = 0;
};

void printStages(const StageTimes::Times& first, const StageTimes::Times& second) {
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [name, time] : first) {
        const auto found = second.find(name);
        rows.emplace_back(time.ms - (found == second.end() ? 0.0 : found->second.ms), name);
    }
    for (const auto& [name, time] : second) {
        if (!first.contains(name)) {
            rows.emplace_back(-time.ms, name);
        }
    }
    std::ranges::sort(rows, std::greater{});
    const double pageMiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
    std::printf("| %-44s | first ms (n) | second ms (n) | first MiB grown | second MiB |\n",
                "stage");
    const StageTimes::Time none;
    for (const auto& [difference, name] : rows) {
        const auto a = first.find(name);
        const auto b = second.find(name);
        const StageTimes::Time& x = a == first.end() ? none : a->second;
        const StageTimes::Time& y = b == second.end() ? none : b->second;
        std::printf("| %-44s | %7.1f (%2d) | %8.1f (%2d) | %15.1f | %10.1f |\n", name.c_str(), x.ms,
                    x.count, y.ms, y.count, static_cast<double>(x.grown) * pageMiB,
                    static_cast<double>(y.grown) * pageMiB);
    }
}

} // namespace

// The editor's own file, so that its next starts render the film look from their first view.
int writeFilmLook(const fs::path& root) {
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::State state;
    state.film.profile.id = std::string(morvanta::states::kDefaultFilmProfileId);
    const std::string path = lastStatePresetPath();
    if (!morvanta::Preset(state).save(
            path, morvanta::CoreAssetsPresetCatalog(*morvanta::bench::catalogue()))) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "write-film-look") {
        return writeFilmLook(argv[2]);
    }
    std::printf("%-44s %8s     %8s         %8.0f ms\n", "before main (loader, static set-up)", "",
                "", sinceProcessStart());
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_process_render <data root> <width> <height> "
                             "[default|every|every-but-grain] "
                             "[warm-up] [stages]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path root = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const std::string which = argc > 4 ? argv[4] : "default";
    const bool every = which.starts_with("every");
    const bool grain = which != "every-but-grain";
    bool warmUp = false;
    bool staged = false;
    for (int i = 5; i < argc; ++i) {
        warmUp = warmUp || std::string(argv[i]) == "warm-up";
        staged = staged || std::string(argv[i]) == "stages";
    }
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
    morvanta::bench::catalogue()->reload();
    steps.done("catalogue reload");
    // As the editor does when it opens a photo with its state, before the program is ready.
    morvanta::processor::start_gate_decode(look(every, grain));
    steps.done("gate decode started");
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });
    if (warmUp) {
        morvanta::DeviceManager::install(
            {nullptr, nullptr, morvanta::processor::programWarmUp(morvanta::bench::catalogue())});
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
    // As the editor does when it opens the photo, its device chosen at start-up.
    morvanta::processor::start_profile_loads(look(every, grain), *morvanta::bench::catalogue());
    steps.done("film profile load started");
    probeMaxTexSize();
    steps.done("texture size probe");

    cv::Mat image(height, width, CV_32FC4);
    cv::randu(image, 0.0f, 1.0f);
    steps.done("(bench) image made");
    // Handed over as the editor hands its frames: the engine lets the host copy go once uploaded.
    // The queue is lent here, so that the stages watch the render's dispatches on it.
    const void* queue = devices.acquireCommandQueue();
    MorvantaProcessor engine(std::move(image), guard, *morvanta::bench::catalogue(), queue);
    steps.done("queue, upload");
    StageTimes stages;
    std::vector<StageTimes::Times> staged_times;
    for (const char* which : {"first render", "second render", "third render"}) {
        morvanta::State state = look(every, grain);
        if (staged) {
            stages.start(queue);
        }
        const std::size_t kernels = morvanta::impl::kernels_created();
        engine.filmProcess(state, true);
        if (staged) {
            staged_times.push_back(stages.stop());
        }
        // By the render, or by the program load still under way on its own thread.
        const std::size_t made = morvanta::impl::kernels_created() - kernels;
        steps.done(
            (std::string(which) +
             (every ? (grain ? " (every effect)" : " (every effect but grain)") : " (film look)") +
             (engine.getOutputImage().empty() ? " — no output" : "") +
             (made ? ", " + std::to_string(made) + " kernel objects made meanwhile" : ""))
                .c_str());
    }
    if (staged) {
        printStages(staged_times[0], staged_times[1]);
    }
    morvanta::processor::finish_profile_loads();
    devices.waitForProgramLoad();
    devices.releaseCommandQueue(queue);
    return 0;
}
