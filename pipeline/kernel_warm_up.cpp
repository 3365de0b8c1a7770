#include "pipeline/kernel_warm_up.h"

#include "app/logger.h"
#include "core/states/state.h"
#include "film/effects/effects.h"
#include "gpu/framework/histogram_image.h"
#include "gpu/framework/rgba2_texture.h"
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/kernels/output_blend_kernel.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_filter.h"
#include "pipeline/stream_input.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace morvanta::processor {
namespace {

constexpr const char* kTag = "[Warm Up]";
// Large enough for several work-groups in each direction; the work-group sizes, not the image
// size, decide which compiled variant a dispatch needs.
constexpr int kWidth = 40;
constexpr int kHeight = 36;

std::shared_ptr<TextureHolder> upload(const void* queue, const cv::Mat& image) {
    Rgba2Texture transfer(queue, image.ptr<float>(), static_cast<std::size_t>(image.cols),
                          static_cast<std::size_t>(image.rows), false, false,
                          Rgba2Texture::kKernelName, true, "");
    return transfer.get_texture();
}

// One render of the warm-up: a pick among the stages that exclude each other, with or without
// the stages that place the frame themselves, over the whole frame or a small region.
struct Run {
    const effects::Effect* pick = nullptr; // null: the base state's own
    bool placed = false;
    bool fullFrame = false;
};

bool placesTheFrame(const effects::Effect& row) {
    return row.region == effects::Region::Always;
}

// Every pick in every region a render can give the stages (whole frame or region, each with
// and without the frame placed); a pick whose kernels do not change with these, once in a
// region.
std::vector<Run> runs() {
    std::vector<Run> runs;
    std::vector<const effects::Effect*> everywhere;
    for (const effects::Effect& row : effects::chain()) {
        if (!row.warm_up.select) {
            continue;
        }
        if (row.warm_up.once) {
            runs.push_back({&row, false, false});
        } else {
            everywhere.push_back(&row);
        }
    }
    if (everywhere.empty()) {
        everywhere.push_back(nullptr);
    }
    for (const effects::Effect* pick : everywhere) {
        for (const bool placed : {false, true}) {
            for (const bool fullFrame : {true, false}) {
                runs.push_back({pick, placed, fullFrame});
            }
        }
    }
    return runs;
}

std::string describe(const Run& run) {
    std::string text = "film";
    if (run.pick) {
        text += ", " + std::string(run.pick->name);
    }
    if (run.placed) {
        for (const effects::Effect& row : effects::chain()) {
            if (placesTheFrame(row)) {
                text += ", " + std::string(row.name);
            }
        }
    }
    return text + (run.fullFrame ? ", full frame" : ", viewport");
}

// The base state (the default look, whose frame is not placed) with every effect on, the
// frame placed only when the run asks for it.
State stateOf(const State& base, const Run& run) {
    State state = base;
    for (const effects::Effect& row : effects::chain()) {
        if (row.switch_on && (run.placed || !placesTheFrame(row))) {
            row.switch_on(state);
        }
    }
    if (run.pick) {
        run.pick->warm_up.select(state);
    }
    return state;
}

// Names each kernel dispatched on the warm-up's queue in the marker before its dispatch, while it
// lives, and counts the `steps` to the report of the wait shown meanwhile. Renders on other
// queues meanwhile are not named.
class ProgressMarker {
public:
    ProgressMarker(const void* command_queue, int steps, const BuildProgressReport& report)
        : m_path(warmUpMarkerPath())
        , m_steps(steps)
        , m_report(report) {
        m_watch.emplace(command_queue, [this](const std::string& kernel) { mark(kernel); });
        tell(0);
    }
    ~ProgressMarker() {
        m_watch.reset();
        tell(m_steps);
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    ProgressMarker(const ProgressMarker&) = delete;
    ProgressMarker& operator=(const ProgressMarker&) = delete;

    void step(std::string what) {
        Logger::instance().log("INFO", kTag, "Warming up:", what);
        const std::lock_guard hold(m_lock);
        m_step = std::move(what);
        // The steps before this one are done.
        tell(std::min(m_done++, m_steps));
    }

private:
    void tell(int done) const {
        if (m_report) {
            m_report({done, m_steps});
        }
    }

    // Written only when it changes.
    void mark(const std::string& kernel) {
        // A worker of the render may dispatch on the queue while the step changes.
        const std::lock_guard hold(m_lock);
        if (kernel == m_kernel && m_step == m_written) {
            return;
        }
        m_kernel = kernel;
        m_written = m_step;
        // Replaced in one rename: the file always names a whole kernel.
        const std::string temporary = m_path + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << kernel << '\n' << m_step << '\n';
        }
        std::error_code error;
        std::filesystem::rename(temporary, m_path, error);
    }

    std::string m_path;
    int m_steps = 0;
    const BuildProgressReport& m_report;
    int m_done = 0;
    std::mutex m_lock; // over the step and what the marker holds
    std::string m_step;
    std::string m_kernel;
    std::string m_written;
    std::optional<impl::QueueDispatchWatch> m_watch;
};

// Runs `step`; false, after logging why, when it threw.
template <class Step>
bool attempt(const char* what, const Step& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        Logger::instance().log("WARNING", kTag, "Kernel warm-up failed", what, error.what());
    } catch (...) {
        Logger::instance().log("WARNING", kTag, "Kernel warm-up failed", what, "unknown error");
    }
    return false;
}

} // namespace

void enableEveryEffect(State& state) {
    effects::switch_every_effect_on(state);
}

State warmUpBaseState(const platform::CoreAssetsManager& catalogue) {
    State state;
    make_default_state(state, catalogue);
    state.film.profile.set_cache_dir_path(catalogue.film_luts_cache_dir());
    state.film.profile.set_storage_dir_path(catalogue.container_dir());
    return state;
}

DeviceManager::ProgramWarmUp
programWarmUp(std::shared_ptr<const platform::CoreAssetsManager> catalogue) {
    return [catalogue = std::move(catalogue)]() -> DeviceManager::WarmUpRun {
        return [base = warmUpBaseState(*catalogue)](const void* command_queue,
                                                    const BuildProgressReport& report) {
            return warmUpRenderKernels(command_queue, base, report);
        };
    };
}

bool warmUpRenderKernels(const void* command_queue, const State& base,
                         const BuildProgressReport& report) {
    if (!command_queue) {
        Logger::instance().log("WARNING", kTag, "No command queue for the kernel warm-up");
        return false;
    }
    const std::vector<Run> films = runs();
    // The upload, each run, the damage, the view's output blend, the histogram and the read-back.
    ProgressMarker progress(command_queue, static_cast<int>(films.size()) + 5, report);
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    cv::randu(image, 0.0f, 1.0f);
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    progress.step("upload");
    if (!attempt("(upload):", [&] {
            source = upload(command_queue, image);
            destination = upload(command_queue, image);
        })) {
        return false;
    }
    // A small region of a larger frame: the grain is then generated for that region only,
    // not for the film's whole canvas (seconds), with the same kernels.
    const auto viewport = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.5f, 0.5f}, ViewPortHolder::Pair{0.02f, 0.02f},
        ViewPortHolder::Pair{float(kWidth), float(kHeight)},
        ViewPortHolder::Pair{float(kWidth * 50), float(kHeight * 50)});
    // One failed run (say, a film package that cannot be read) leaves the others to warm up.
    bool all = true;
    for (const Run& run : films) {
        progress.step(describe(run));
        all &= attempt("(film):", [&] {
            const State state = stateOf(base, run);
            Film film(command_queue, state, source, destination, run.fullFrame ? nullptr : viewport,
                      false, "");
            film.process();
            waitForTexture(command_queue, destination);
        });
    }
    // The damage draws its patches in passes of up to six, each count its own kernel; the
    // counts are random unless the jitter is off, so every count is drawn once. A pass runs only
    // for patches that reach the region, and each patch's centre lies somewhere in the frame:
    // over a whole frame, unlike the small region, every pass runs.
    const auto whole = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 1.0f},
        ViewPortHolder::Pair{float(kWidth), float(kHeight)},
        ViewPortHolder::Pair{float(kWidth), float(kHeight)});
    progress.step("damage");
    for (int patches = 1; patches <= 6; ++patches) {
        all &= attempt("(damage):", [&] {
            State state = stateOf(base, {});
            state.film_damage.amount_jitter = false;
            for (states::PatchState kind : state.film_damage.damage_types()) {
                kind.enabled = true;
                kind.amount.value = static_cast<float>(patches);
                state.film_damage.set_damage_type(kind);
            }
            Film film(command_queue, state, source, destination, whole, false, "");
            film.process();
            waitForTexture(command_queue, destination);
        });
    }
    // The view's graph runs the output transform inside the output blend's pass; no chain does.
    progress.step("output blend with its transform");
    all &= attempt("(output blend):", [&] {
        const State state = stateOf(base, {});
        const std::shared_ptr<TextureHolder> blended = upload(command_queue, image);
        OutputBlendKernel blend(command_queue, state.output, source, destination, blended, false,
                                "");
        blend.set_transform(std::make_shared<StreamTransform>(
            command_queue, nullptr, nullptr, state.input.space, MVNT_Forward, 1.0f, false, ""));
        blend.process();
        waitForTexture(command_queue, blended);
    });
    progress.step("histogram");
    all &= attempt("(histogram):", [&] {
        HistogramImage::Options options;
        options.trim = false;
        options.transform = 1;
        options.space = make_default_stream_input_desc();
        options.direction = MVNT_Forward;
        options.luma_type = MORVANTA_LUMA_TYPE_YCbCr;
        HistogramImage(command_queue, destination, options, true, "").process();
    });
    progress.step("read-back");
    all &= attempt("(read-back):", [&] {
        RgbaFromTexture(command_queue, image.ptr<float>(), image.total() * image.elemSize(),
                        destination, false, false, RgbaFromTexture::kKernelName, true, "");
    });
    return all;
}

namespace {

constexpr std::array<std::pair<int, const char*>, 5> kFatalSignals = {{{SIGABRT, "SIGABRT"},
                                                                       {SIGSEGV, "SIGSEGV"},
                                                                       {SIGBUS, "SIGBUS"},
                                                                       {SIGILL, "SIGILL"},
                                                                       {SIGFPE, "SIGFPE"}}};

// Filled before the handlers are installed: the handler may not allocate.
std::array<char, 4096> g_crashPath{};
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

void writeAll(int file, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    while (length > 0) {
        const ssize_t written = ::write(file, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    std::size_t at = 0;
    while (kFatalSignals[at].first != signal) {
        ++at;
    }
    const int file = ::open(g_crashPath.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        const char* kernel = impl::last_dispatched_kernel();
        writeAll(file, kernel ? kernel : "");
        writeAll(file, "\n");
        writeAll(file, kFatalSignals[at].second);
        writeAll(file, "\n");
        ::close(file);
    }
    ::sigaction(signal, &g_previous[at], nullptr);
    // A fault happens again when the handler returns, now to the handler before, which sees it
    // as it was; a signal that was sent (abort() sends its own) is sent again.
    if (info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
}

// The two lines of a record file, which is removed: each record is told once.
using Record = std::pair<std::string, std::string>;
std::optional<Record> takeRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Record record;
    std::getline(in, record.first);
    std::getline(in, record.second);
    in.close();
    std::error_code error;
    std::filesystem::remove(path, error);
    return record;
}

} // namespace

void recordDriverCrashes() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        return;
    }
    const std::string path = driverCrashPath();
    if (path.size() >= g_crashPath.size()) {
        Logger::instance().log("WARNING", kTag, "No driver crash record: its path is too long");
        return;
    }
    std::copy(path.begin(), path.end(), g_crashPath.begin());
    for (std::size_t at = 0; at < kFatalSignals.size(); ++at) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(kFatalSignals[at].first, &action, &g_previous[at]);
    }
}

std::string driverCrashPath() {
    return platform::dataRootPath() + "/gpu_driver_crash.txt";
}

std::string takeDriverCrash() {
    const std::optional<Record> record = takeRecord(driverCrashPath());
    if (!record) {
        return {};
    }
    const std::string signal = record->second.empty() ? "an unknown signal" : record->second;
    return record->first.empty() ? signal
                                 : "the kernel " + record->first + " last dispatched, " + signal;
}

std::string warmUpMarkerPath() {
    return platform::dataRootPath() + "/kernel_warm_up.txt";
}

std::string takeUnfinishedWarmUp() {
    const std::optional<Record> record = takeRecord(warmUpMarkerPath());
    if (!record) {
        return {};
    }
    const auto& [kernel, step] = *record;
    if (kernel.empty()) {
        return "an unknown kernel";
    }
    return step.empty() ? kernel : kernel + " (" + step + ")";
}

} // namespace morvanta::processor
