// The peak resident memory of opening a 6000 x 4000 (24 MP) JPEG as the editor opens it (the
// renderer loads it, converts it to the working space and makes the fitted view, source and
// rendered with the demo look, and the full-frame source) and of Apply after that (the
// full-resolution render, the transform back, the encode and the write-back through
// applyPluginEdits). Each sequence runs in a fresh process, so its peak (VmHWM) is that
// sequence's alone: open, open and Apply, and both again with one edit before, followed by the
// full-frame render the view asks for when the user then pans or zooms.
#include "app/processing_guard.h"
#include "bench/bench_catalogue.h"
#include "commands/command_host.h"
#include "commands/plugin_commands.h"
#include "core/states/profile_list_repository.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_loader.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "platform/program_directory.h"
#include "presets/core_assets_preset_catalog.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

// The benchmark's colour profiles, over those installed beside it; kept until the process ends,
// past every renderer.
IccProfileManager& benchProfiles() {
    // A static pointer rather than a static object, so no destructor runs at exit; C++ runs the
    // initialisation once, on the first call, even if several threads arrive together.
    static IccProfileManager* profiles = new IccProfileManager(defaultIccProfileManagerHost());
    return *profiles;
}

namespace fs = std::filesystem;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kTargetWidth = 1600;

// Counts the announcements the view waits for.
class Announcements : public RendererHandler {
public:
    // Source and cropping announcements are left uncounted, so a wait can end only on rendered
    // images: the rendered view and the rendered full frame each have a counter.
    void handle_RendererGotSource_JustCropped(Renderer*) override {}
    void handle_RendererGotViewported_DisplayICC(Renderer*) override {}
    void handle_RendererGotViewportedRendered_DisplayICC(Renderer*) override { bump(m_viewport); }
    void handle_RendererGotFullframeSourceImage(Renderer*) override {}
    void handle_RendererGotFullframeRenderedImage(Renderer*) override { bump(m_fullframe); }

    // Both counters are read under one lock, so the pair belongs to one moment. Take it before
    // making the request: an announcement arriving between the request and the snapshot would
    // count as already seen, and waitBeyond would go on waiting for another.
    std::pair<int, int> counts() {
        const std::lock_guard lock(m_mutex);
        return {m_viewport, m_fullframe};
    }
    // Blocks, with no time limit, until a newer rendered view has been announced and, with
    // fullframe set, a newer rendered full frame too. With seen {1, 0} and fullframe true, {2, 0}
    // keeps waiting and {2, 1} returns. The condition is tested before the first sleep, so
    // announcements made since the snapshot are not missed.
    void waitBeyond(std::pair<int, int> seen, bool fullframe) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_viewport > seen.first && (!fullframe || m_fullframe > seen.second);
        });
    }

private:
    // The counter comes in by reference and is read and changed only under the lock, since the
    // announcement may come from another thread than the one in waitBeyond.
    void bump(int& count) {
        const std::lock_guard lock(m_mutex);
        ++count;
        m_changed.notify_all();
    }
    // Guards both counters; m_changed is waited on with it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_viewport = 0;
    int m_fullframe = 0;
};

// Apply's view of the editor with one opened image: what the application's host gives it.
class BenchHost final : public commands::CommandHost {
public:
    // The renderer and the guard are kept as references, so both must outlive the host; the path
    // and the settings are the host's own.
    BenchHost(const Renderer& renderer, std::string path, EditSettings settings,
              ProcessingGuard& guard)
        : m_renderer(renderer)
        , m_guard(guard)
        , m_path(std::move(path))
        , m_settings(std::move(settings)) {
        // Reads m_path, because the parameter has been moved from by now. The identity is taken
        // once, when the host is built, and applyInput hands it over with the path; it stays empty
        // if the file's status cannot be read.
        if (const auto status = morvanta::utils::file_status(m_path)) {
            m_opened = status->identity;
        }
    }
    int editorMode() const override { return 1; }
    std::string leftPanel() const override { return {}; }
    std::string selectedPresetId() const override { return {}; }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    bool isBrandedPreset(const std::string&) const override { return false; }
    bool isBuiltinPreset(const std::string&) const override { return false; }
    bool imageOpen() const override { return true; }
    void subscribeChanges(std::function<void()>, morvanta::rx::CompositeDisposable&) override {}
    // Messages are dropped here and in showError; runSequence learns of a failed Apply from the
    // return value and error text of applyPluginEdits.
    void showNotification(const std::string&) override {}
    QWidget* mainWindow() const override { return nullptr; }
    void showError(const std::string&) override {}
    // The working source and its bit depth are asked of the renderer on each call, so the host
    // holds no image between calls that would add to the peak.
    std::optional<commands::ApplyInput> applyInput() const override {
        return commands::ApplyInput{m_path, m_renderer.getWorkingSource(),
                                    m_renderer.getSourceBitDepth(), m_settings, m_opened};
    }
    // The image is moved on rather than copied: a cv::Mat left here would hold a reference to the
    // pixel buffer and keep it alive through the whole render, which would show in the measured
    // peak.
    cv::Mat renderFullResolution(cv::Mat rgba, const morvanta::State& state) override {
        return commands::renderWithFilmEngine(std::move(rgba), state, m_guard,
                                              *morvanta::bench::catalogue());
    }
    IccProfileManager& iccProfiles() override { return benchProfiles(); }
    void bindProfiles(morvanta::State& state) override {
        morvanta::bench::catalogue()->bind_profiles(state);
    }
    const morvanta::PresetCatalog& presetCatalog() const override { return m_presetCatalog; }
    std::string filmCaption(const std::string&) const override { return "Demo Negative"; }
    std::string printCaption(const std::string&) const override { return {}; }
    std::string appVersionString() const override { return "3.0.0"; }
    bool saveLastState(const morvanta::State&) override { return true; }
    UIState& uiState() override { return m_ui; }
    LastOperations& lastOperations() override { return m_last; }
    void publishUiState() override {}
    void firePresetsRefresh() override {}
    std::optional<EditSettings> currentEditSettings() const override { return m_settings; }
    void setEditSettings(const EditSettings&, bool, bool) override {}
    void applyPreset(const morvanta::State&) override {}
    morvanta::State defaultState() const override { return m_settings.state; }
    std::optional<morvanta::State> loadLastState() override { return std::nullopt; }
    void undo() override {}
    void redo() override {}
    std::optional<morvanta::Preset> findPreset(const std::string&) override { return {}; }
    bool saveNewPreset(morvanta::Preset&) override { return false; }
    int deletePreset(const std::string&) override { return 1; }
    bool isFavoritePreset(const std::string&) const override { return false; }
    void setFavoritePreset(const std::string&, bool) override {}
    bool hasFilmProfiles() const override { return true; }
    std::string defaultFilmProfileId() const override { return {}; }
    std::optional<commands::PresetInfo> askPresetInfo(const std::string&,
                                                      const std::string&) override {
        return std::nullopt;
    }
    // Answers yes at once, since there is nobody to ask during a run.
    bool confirm(const std::string&) override { return true; }
    std::string askSaveFileName(const std::string&, const std::string&,
                                const std::string&) override {
        return {};
    }
    std::string askOpenFileName(const std::string&, const std::string&,
                                const std::string&) override {
        return {};
    }
    void showPreferences() override {}
    void showHotkeys(const std::vector<commands::HotkeySheetGroup>&) override {}
    void openUrl(const std::string&) override {}
    void runProfileUpdater() override {}
    void checkForUpdates() override {}

private:
    const Renderer& m_renderer;
    ProcessingGuard& m_guard;
    const morvanta::CoreAssetsPresetCatalog m_presetCatalog{*morvanta::bench::catalogue()};
    std::string m_path;
    EditSettings m_settings;
    std::optional<morvanta::utils::FileIdentity> m_opened;
    UIState m_ui;
    LastOperations m_last;
};

// Gradients, patches and fine detail with a sensor's noise, as an 8-bit BGR photograph.
cv::Mat photograph() {
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    // One float per channel with mean 0 and a deviation of 3 levels. At this size it takes 288 MB,
    // but it is made in the parent process, so it stays out of the sequences' peaks.
    cv::Mat noise(image.size(), CV_32FC3);
    cv::randn(noise, 0.0, 3.0);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = image.ptr<cv::Vec3b>(y);
        const auto* grain = noise.ptr<cv::Vec3f>(y);
        const float v = static_cast<float>(y) / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth;
            // Both waves advance 0.5 radian per pixel (3000 / 6000 across, 2000 / 4000 down), a
            // period of about 12.6 pixels, with a swing of up to 12 levels either way.
            const float detail = 12.0f * std::sin(u * 3000.0f) * std::cos(v * 2000.0f);
            // Squares of 500 pixels in the lower half, one in three along each row of squares and
            // shifted from row to row. At x = 500, y = 2500, v is 0.625 and 1 + 5 = 6 divides by
            // 3, so the pixel is in a patch; at x = 1000 the sum is 7 and it is not.
            const bool patch = v > 0.5f && (x / 500 + y / 500) % 3 == 0;
            // In BGR order. The gradient runs from (190, 204, 204) at the top to nearly (90, 128,
            // 153) at the bottom.
            const cv::Vec3f base =
                patch ? cv::Vec3f(128, 153, 209)
                      : cv::Vec3f(90 + 100 * (1 - v), 128 + 76 * (1 - v), 204 - 51 * v);
            for (int c = 0; c < 3; ++c) {
                // saturate_cast rounds and clamps to 0..255, so a rare large noise value cannot
                // wrap round to the other end.
                row[x][c] = cv::saturate_cast<uchar>(base[c] + detail + grain[x][c]);
            }
        }
    }
    return image;
}

// VmHWM is a high-water mark, so one reading after the work still shows memory freed before it.
// The prefix has six characters; std::stol skips the blanks after it and stops at the unit.
// Returns -1 if the line is absent.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// One sequence in this process: "open", "apply" (open and Apply), "edit" (open and one edit) or
// "edit-apply". Prints the peak in KiB, or -1 when the sequence failed.
int runSequence(const std::string& sequence, const std::string& path) {
    const auto guard = std::make_shared<ProcessingGuard>();
    // Always ready, so this check holds no render back.
    guard->setReadinessCheck([] { return true; });
    morvanta::load_film_resources();
    const auto announcements = std::make_shared<Announcements>();

    auto& catalogue = *morvanta::bench::catalogue();
    EditSettings settings;
    morvanta::make_default_state(settings.state, catalogue);
    settings.state.enabled = true;
    settings.state.film.enabled = true;
    catalogue.bind_profiles(settings.state);

    const auto renderer = std::make_shared<Renderer>(
        makeLoader(path, nullptr, true, benchProfiles()), path, 1, announcements, benchProfiles(),
        guard, morvanta::bench::catalogue());
    renderer->fireLoad(settings);
    // Polled, because Announcements counts nothing for the source; the size stays empty until the
    // working source is there, and the viewport below is computed from it.
    while (renderer->getWorkingSourceSize().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The fitted view, as the editor asks for it once the working source is there.
    const cv::Size size = renderer->getWorkingSourceSize();
    // The region is the whole image, scaled to the target width: 6000 x 4000 gives a scale of
    // about 0.267 and a target of 1600 x 1066, the height cut to a whole number by the integer
    // division.
    Viewport viewport;
    viewport.image_width = size.width;
    viewport.image_height = size.height;
    viewport.width = size.width;
    viewport.height = size.height;
    viewport.norm_width = 1.0f;
    viewport.norm_height = 1.0f;
    viewport.target_width = kTargetWidth;
    viewport.target_height = kTargetWidth * size.height / size.width;
    viewport.scale = static_cast<float>(kTargetWidth) / static_cast<float>(size.width);
    std::pair<int, int> seen = announcements->counts();
    renderer->setViewport(viewport);
    announcements->waitBeyond(seen, false);
    // The rendered view does not end the opening: waiting for the renderer to go idle, for up to
    // five minutes, brings its remaining work into the peak and keeps it from overlapping the next
    // step.
    renderer->waitIdle(std::chrono::steady_clock::now() + std::chrono::minutes(5));

    bool ok = true;
    // The name picks the steps: "edit" and "edit-apply" pass this test, "apply" and "edit-apply"
    // the ends_with test below, and "open" neither.
    if (sequence.starts_with("edit")) {
        // A slider change renders the view; the pan after it the full frame.
        seen = announcements->counts();
        // The state has to differ from the one already rendered to stand for an edit; the snapshot
        // above comes before both requests, so neither announcement can be missed.
        settings.state.grain_options.amount.value += 1.0f;
        renderer->fireRenderState(settings.state);
        renderer->requestFullframeRender();
        announcements->waitBeyond(seen, true);
        renderer->waitIdle(std::chrono::steady_clock::now() + std::chrono::minutes(5));
    }
    if (sequence.ends_with("apply")) {
        // Takes the renderer's current settings, so after an edit Apply works with the edited
        // state. The host lives in this block and is gone before the renderer shuts down.
        BenchHost host(*renderer, path, renderer->getEditSettings(), *guard);
        std::string error;
        ok = commands::applyPluginEdits(host, error);
        if (!ok) {
            std::fprintf(stderr, "Apply failed: %s\n", error.c_str());
        }
    }
    // The number goes to stdout, where runChild reads it; the error text goes to stderr so that it
    // cannot be taken for the result.
    std::printf("%ld\n", ok ? peakKiB() : -1L);
    renderer->shutdown();
    return ok ? 0 : 1;
}

// A scratch data root with the demo profiles, so the look renders as the program renders it.
fs::path prepareDataRoot() {
    // The random suffix keeps runs at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() /
                          ("morvanta-memory-bench-" + std::to_string(std::random_device{}()));
    // The parent directory comes first, as fs::copy creates the target directory but not the ones
    // above it.
    fs::create_directories(root / "morvanta");
    fs::copy(fs::path(MORVANTA_DEMO_DATA_ROOT) / "morvanta" / "com.morvanta.desk.v1",
             root / "morvanta" / "com.morvanta.desk.v1", fs::copy_options::recursive);
    return root;
}

long runChild(const std::string& self, const std::string& sequence, const fs::path& root,
              const std::string& path) {
    // The assignment before the command sets the variable for that child alone; the single quotes
    // keep paths with spaces in one piece.
    const std::string command = "MORVANTA_USER_LOCAL='" + root.string() + "' '" + self +
                                "' --sequence " + sequence + " '" + path + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return -1;
    }
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        // Each line overwrites the last, so the final line counts. A line that is not a number
        // gives 0, which main treats as a failure.
        kib = std::strtol(line, nullptr, 10);
    }
    // The number is used only if the child exited with 0, so a crash after printing still gives
    // -1.
    return pclose(child) == 0 ? kib : -1;
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering shows each row as soon as its sequence ends, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The built-in profiles are found beside the program.
    QCoreApplication app(argc, argv);
    morvanta::states::set_application_dir(morvanta::platform::program_directory());
    // The program plays two parts: started plainly it prepares the data and starts the children;
    // with --sequence, a name and a path it is such a child. The data paths are set up in the
    // child, whose environment carries the scratch root from runChild.
    if (argc == 4 && std::string(argv[1]) == "--sequence") {
        morvanta::platform::initDataPaths();
        return runSequence(argv[2], argv[3]);
    }
    const fs::path root = prepareDataRoot();
    const std::string path = (root / "photo.jpg").string();
    cv::imwrite(path, photograph(), {cv::IMWRITE_JPEG_QUALITY, 92});
    // Resolved here, in the parent: inside the command popen runs, /proc/self/exe would no longer
    // name this program. Unlike argv[0], the result does not depend on the working directory.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::printf("peak resident memory, %d x %d JPEG, each sequence in a fresh process\n", kWidth,
                kHeight);
    bool ok = true;
    for (const auto& [sequence, name] :
         {std::pair{"open", "open (load, working space, view, full frame)"},
          std::pair{"apply", "open, Apply"}, std::pair{"edit", "open, one edit (view, full frame)"},
          std::pair{"edit-apply", "open, one edit, Apply"}}) {
        const long kib = runChild(self, sequence, root, path);
        // A failed sequence makes the exit code 1 but does not stop the ones after it; its row
        // shows -1.
        ok = ok && kib > 0;
        std::printf("  %-46s %8.0f MiB\n", name, kib > 0 ? static_cast<double>(kib) / 1024 : -1.0);
    }
    fs::remove_all(root);
    return ok ? 0 : 1;
}
