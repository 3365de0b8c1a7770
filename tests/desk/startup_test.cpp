// The editor's start-up on the real device over a copy of the demo data root: the document
// application initialises, the pending file opens and its viewport renders, a missing file opens
// nothing, the prompts come once, quitting while the document and a preview render ends cleanly,
// and a render that outlasts the wait ends the process at once; the texture caches take their
// bound from the settings; only the program's composition root connects the records to the film
// resources. The program itself is started too: without an argument it exits at
// once.
#include "app/app_paths.h"
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "core/states/film_damage.h"
#include "core/states/film_resource_source.h"
#include "core/states/overscan.h"
#include "core/states/state.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "desk/startup.h"
#include "desk/workspace_services.h"
#include "film/effects/grain/grain_field_cache.h"
#include "film/overscan/gates_cache.h"
#include "gpu/kernels/false_color_images.h"
#include "gpu/kernels/patch_cache.h"
#include "gpu/opencl/driver_leftovers.h"
#include "pipeline/image_conversions.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/photo_read_ahead.h"
#include "pipeline/preset_preview_renderer.h"
#include "pipeline/render_graph.h"
#include "pipeline/render_snapshot.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "presets/presets_manager.h"
#include "tests/desk/program_end.h"
#include "tests/support/event_loop.h"
#include "ui/notification.h"
#include "ui/workspace/plugin_main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ctest runs each test in a process of its own, several at once: each gets its own data root,
// sharing only the GPU program cache (written by rename, so processes never see half a file).
const fs::path kShared = MORVANTA_TEST_DATA_ROOT;
const fs::path kRoot = kShared / ("run-" + std::to_string(::getpid()));
const fs::path kContainer = kRoot / "morvanta" / "com.morvanta.desk.v1";
// Two empty files of the driver's pattern, named after this process, which it puts in the driver's
// own cache folder before the start-up: one as left at a start two days ago, one of today's.
std::string leftoverName(char last) {
    std::string name;
    for (unsigned long pid = static_cast<unsigned long>(::getpid()); name.size() < 5; pid /= 36) {
        name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[pid % 36]);
    }
    return "tempfile_" + name + last;
}
const fs::path kOldLeftover = morvanta::opencl::driver_cache_folder() / leftoverName('o');
const fs::path kNewLeftover = morvanta::opencl::driver_cache_folder() / leftoverName('n');
// The demo profiles of a build as run.sh hands them over, for the tests that ask for them.
const fs::path kDemoProfiles = kRoot / "demo-data";
bool g_demoProfiles = false;
// What the last start's warm-up left when the process died in it, for the test that asks for it.
const char* g_unfinishedWarmUp = nullptr;
const char* g_driverCrash = nullptr;

std::string imagePath() {
    return (kRoot / "start.png").string();
}

// A fresh data root beside the kept GPU program cache: the demo container, logging on, and a
// 64 x 48 picture to open.
void prepareDataRoot() {
    std::error_code error;
    fs::remove_all(kRoot, error);
    // What ended processes left (their stores save at exit, after the tests' clean-up).
    for (const auto& entry : fs::directory_iterator(kShared, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("run-", 0) == 0 && ::kill(std::atoi(name.c_str() + 4), 0) != 0) {
            fs::remove_all(entry.path(), error);
        }
    }
    fs::create_directories(kRoot / "morvanta" / "com.morvanta.film");
    fs::create_directories(kShared / "gpu_cache");
    fs::create_directory_symlink(kShared / "gpu_cache",
                                 kRoot / "morvanta" / "com.morvanta.film" / "gpu_cache");
    fs::create_directories(g_demoProfiles ? kDemoProfiles / "morvanta" : kRoot / "morvanta");
    fs::copy(fs::path(MORVANTA_DEMO_DATA_ROOT) / "morvanta" / "com.morvanta.desk.v1",
             g_demoProfiles ? kDemoProfiles / "morvanta" / "com.morvanta.desk.v1" : kContainer,
             fs::copy_options::recursive);
    {
        morvanta::platform::initDataPaths();
        SettingsStore settings;
        settings.settings().system.enableLog = true;
        settings.saveSettings();
    }
    if (g_unfinishedWarmUp) {
        std::ofstream(morvanta::processor::warmUpMarkerPath(), std::ios::binary)
            << g_unfinishedWarmUp;
    }
    if (g_driverCrash) {
        std::ofstream(morvanta::processor::driverCrashPath(), std::ios::binary) << g_driverCrash;
    }
    cv::Mat picture(48, 64, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            picture.at<cv::Vec3b>(y, x) = {static_cast<unsigned char>(x * 4),
                                           static_cast<unsigned char>(y * 5), 128};
        }
    }
    cv::imwrite(imagePath(), picture);
}

std::string logText() {
    std::ifstream in(logFilePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using morvanta::testing::waitFor;

bool g_applicationMade = false;

// The document application, made once as the editor's entry makes it.
MorvantaDocumentApp& application() {
    static int argc = 2;
    static std::string program = "startup_tests";
    static std::string image;
    static char* argv[] = {program.data(), nullptr, nullptr};
    static MorvantaDocumentApp* app = [] {
        setenv("MORVANTA_USER_LOCAL", kRoot.c_str(), 1);
        if (g_demoProfiles) {
            setenv("MORVANTA_PROFILES_ROOT", kDemoProfiles.c_str(), 1);
        } else {
            unsetenv("MORVANTA_PROFILES_ROOT");
        }
        prepareDataRoot();
        fs::create_directories(kOldLeftover.parent_path());
        std::ofstream(kOldLeftover, std::ios::binary).flush();
        fs::last_write_time(kOldLeftover,
                            fs::file_time_type::clock::now() - std::chrono::hours(48));
        std::ofstream(kNewLeftover, std::ios::binary).flush();
        image = imagePath();
        argv[1] = image.data();
        g_applicationMade = true;
        return new MorvantaDocumentApp(argc, argv);
    }();
    return *app;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        static QWidget* window = new QWidget;
        application().root().uiState().setMainWindow(window);
    }
};

// Opens the application's pending file, as the main window's timer does.
bool openPendingFile() {
    static DeskWorkspaceServices services(application().root());
    static PluginMainWindow* window = [] {
        auto* made = new PluginMainWindow;
        made->buildContent(services.services());
        return made;
    }();
    if (!window->isLoaded()) {
        window->setPendingFile(application().pendingPath());
        window->loadPendingFile();
    }
    return window->isLoaded();
}

class RunFolder : public ::testing::Environment {
public:
    void TearDown() override {
        // As the end of the event loop would: no render may outlive the device objects.
        if (g_applicationMade) {
            application().root().editManager().shutdown();
        }
        std::error_code error;
        fs::remove_all(kRoot, error);
        fs::remove(kOldLeftover, error);
        fs::remove(kNewLeftover, error);
        if (g_applicationMade) {
            morvanta::test::endAsTheProgramDoes();
        }
    }
};
const auto* const kRunFolder = ::testing::AddGlobalTestEnvironment(new RunFolder);

TEST_F(Startup, TheInitialisationFindsTheDemoFilmsAndThePendingFile) {
    EXPECT_EQ(application().pendingPath(), imagePath());
    const auto& catalogue = application().root().catalogue();
    EXPECT_TRUE(catalogue.has_film_profiles());
    EXPECT_FALSE(
        catalogue
            .film_caption_by_id(morvanta::platform::CoreAssetsManager::default_film_profile_id())
            .empty());
    const std::string log = logText();
    for (const char* line :
         {"Initializing plugin", "GPU max square texture:", "Pending file to open:"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// The start-up removes the empty files the driver left in its cache folder on earlier days, and
// keeps today's, which a build may still be using.
TEST_F(Startup, TheDriversLeftoversOfEarlierDaysGo) {
    EXPECT_TRUE(waitFor([] { return !fs::exists(kOldLeftover); }, 20000));
    EXPECT_TRUE(fs::exists(kNewLeftover));
}

// Linking the film resources connects nothing: records made before the application hold the
// records' own damage kinds, those made after the repositories' kinds and default gate.
TEST(StartupOfTheRecords, OnlyTheProgramConnectsThemToTheFilmResources) {
    EXPECT_EQ(morvanta::states::film_resource_source(), nullptr);
    EXPECT_EQ(morvanta::states::FilmDamage{}.damage_type_count(), 3u);
    application();
    EXPECT_NE(morvanta::states::film_resource_source(), nullptr);
    const morvanta::State state;
    std::vector<std::string> kinds;
    for (const auto& kind : state.film_damage.damage_types()) {
        kinds.push_back(kind.id);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"dust", "hairs", "scratches"}));
    EXPECT_EQ(state.overscan.id, "film_gates_academy_super_35mm_137");
}

// Each cache of GPU textures holds what the settings file allows when the program starts.
TEST_F(Startup, TheTextureCachesTakeTheirBoundFromTheSettings) {
    const auto bounds = [] {
        return std::vector<std::size_t>{
            morvanta::impl::gates_cache_instance()->byte_budget(),
            morvanta::overlay::false_color_gradient_image_instance().byte_budget(),
            morvanta::overlay::false_color_scale_image_instance().byte_budget(),
            morvanta::impl::get_patch_cache()->max_bytes(),
            morvanta::grain::field_cache().max_bytes()};
    };
    const std::string path = settingsFilePath();
    const auto original = nlohmann::json::parse(std::ifstream(path));
    const struct {
        const char* name;
        int version;
        std::optional<int> megabytes;
        std::size_t bound;
    } rows[] = {
        {"a file from before the bound", 4, std::nullopt, std::size_t{512} << 20},
        {"a bound of 96 MiB", 5, 96, std::size_t{96} << 20},
        {"then one of 40 MiB", 5, 40, std::size_t{40} << 20},
        {"a negative bound keeps nothing", 5, -5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json changed = original;
        nlohmann::json& system = changed["morvanta preferences"]["system"];
        system["cereal_class_version"] = row.version;
        system.erase("texture cache megabytes");
        if (row.megabytes) {
            system["texture cache megabytes"] = *row.megabytes;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << changed.dump(4);
        initializeCore(application().root().settings(), application().root().processingGuard(),
                       application().root().catalogue());
        EXPECT_EQ(bounds(), std::vector<std::size_t>(5, row.bound));
        EXPECT_FALSE(fs::exists(path + ".corrupt"));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original.dump(4);
    initializeCore(application().root().settings(), application().root().processingGuard(),
                   application().root().catalogue());
}

// The viewport's kept stage outputs hold what the settings file allows when the program starts.
TEST_F(Startup, TheViewportStageCacheTakesItsBoundFromTheSettings) {
    const std::string path = settingsFilePath();
    const auto original = nlohmann::json::parse(std::ifstream(path));
    const struct {
        const char* name;
        int version;
        std::optional<int> megabytes;
        std::size_t bound;
    } rows[] = {
        {"a file from before the bound", 5, std::nullopt,
         morvanta::processor::kDefaultStageCacheBytes},
        {"a bound of 300 MiB", 6, 300, std::size_t{300} << 20},
        {"a negative bound keeps nothing", 6, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json changed = original;
        nlohmann::json& system = changed["morvanta preferences"]["system"];
        system["cereal_class_version"] = row.version;
        system.erase("render cache megabytes");
        if (row.megabytes) {
            system["render cache megabytes"] = *row.megabytes;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << changed.dump(4);
        initializeCore(application().root().settings(), application().root().processingGuard(),
                       application().root().catalogue());
        EXPECT_EQ(captureRenderSnapshot(application().root().iccProfiles(),
                                        application().root().uiState(),
                                        application().root().catalogue())
                      .stageCacheBytes,
                  row.bound);
        EXPECT_FALSE(fs::exists(path + ".corrupt"));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original.dump(4);
    initializeCore(application().root().settings(), application().root().processingGuard(),
                   application().root().catalogue());
}

TEST_F(Startup, AMissingFileOpensNothing) {
    DeskWorkspaceServices services(application().root());
    PluginMainWindow window;
    window.buildContent(services.services());
    window.setPendingFile((kRoot / "no such picture.png").string());
    window.loadPendingFile();
    EXPECT_FALSE(window.isLoaded());
    const std::string missing = (kRoot / "no such picture.png").string();
    EXPECT_NE(logText().find("File does not exist: " + missing), std::string::npos);
    EXPECT_EQ(logText().find("Plugin edit init (file): " + missing), std::string::npos);
}

TEST_F(Startup, ThePromptsComeOncePerCycle) {
    int errors = 0;
    int questions = 0;
    const auto catalogue = std::make_shared<morvanta::platform::CoreAssetsManager>(
        morvanta::platform::userContainerId);
    catalogue->reload();
    ProcessingGuard guard(catalogue);
    guard.setPrompts({[&](const std::string& text) {
                          ++errors;
                          EXPECT_EQ(text, kNoGpuMessage);
                      },
                      [&] {
                          ++questions;
                          return false;
                      },
                      [] { ADD_FAILURE() << "no update was asked for"; }});
    SettingsStore& settings = application().root().settings();
    const std::string device = settings.deviceId();
    settings.setDeviceId("no such device");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(ensureProcessingReady(guard));
    }
    EXPECT_EQ(errors, 1);
    settings.setDeviceId(device);

    fs::rename(kContainer / "film_profiles_1_4.db", kRoot / "films.db");
    catalogue->reload();
    EXPECT_FALSE(ensureProcessingReady(guard));
    EXPECT_FALSE(ensureProcessingReady(guard));
    EXPECT_EQ(questions, 1);
    guard.profilesPromptShown = false;
    EXPECT_FALSE(ensureProcessingReady(guard));
    EXPECT_EQ(questions, 2);
    fs::rename(kRoot / "films.db", kContainer / "film_profiles_1_4.db");
    catalogue->reload();
    EXPECT_TRUE(ensureProcessingReady(guard));
}

TEST_F(Startup, ThePendingFileOpensAndItsViewportRenders) {
    ASSERT_TRUE(openPendingFile());
    // Its pixels are those the application read while it started, taken once by the loader.
    EXPECT_TRUE(waitFor([] { return photoReadAheadsTaken() == 1u; }, 20000));
    EditManager& edits = application().root().editManager();
    ASSERT_TRUE(edits.has_current_context());
    EXPECT_NE(logText().find("Image initialization complete"), std::string::npos);
    EXPECT_EQ(edits.current_context().settings.state.film.profile.id,
              morvanta::platform::CoreAssetsManager::default_film_profile_id());

    morvanta::states::FilmProfile film = edits.current_context().settings.state.film;
    ASSERT_TRUE(film.profile.is_exist);
    film.enabled = true;
    edits.set_FilmProfile(film, true, true);

    int rendered = 0;
    int fullframes = 0;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(
        edits.fullframeRenderedReadyObservable().subscribe([&](const int&) { ++fullframes; }));
    subscriptions.add(
        edits.viewportRenderedReadyObservable().subscribe([&](const int&) { ++rendered; }));
    auto& renderer = static_cast<Renderer&>(*edits.current_context().renderer);
    ASSERT_TRUE(waitFor([&] { return !renderer.getWorkingSource().empty(); }, 300000));
    Viewport viewport;
    viewport.image_width = viewport.width = 64;
    viewport.image_height = viewport.height = 48;
    viewport.norm_width = viewport.norm_height = 1.0f;
    viewport.target_width = 128;
    viewport.target_height = 96;
    viewport.scale = 2.0f;
    renderer.setViewport(viewport);
    // The window's own view asks for a view of its size as the frame comes in: ask again after
    // each render of another view until it has settled.
    int answered = 0;
    QImage shown;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = renderer.getViewportRenderedImage();
            const bool ours = shown.size() == QSize(128, 96);
            if (rendered > answered && !ours) {
                answered = rendered;
                renderer.setViewport(viewport);
            }
            return rendered > 0 && ours;
        },
        20000))
        << shown.width() << " x " << shown.height();

    // 48 rows are too few to film-process: the view shows the region unprocessed, only
    // enlarged (working and display profile are one here).
    cv::Mat enlarged;
    cv::resize(renderer.getWorkingSource(), enlarged, cv::Size(128, 96), 0, 0, cv::INTER_LINEAR);
    const QImage expected = mat_to_qimage(enlarged, 1.0f).convertToFormat(QImage::Format_RGB32);
    shown = shown.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(largest, 1);

    // The whole frame does carry the demo negative's look, so the view above was not rendered
    // only because it is small. (A render asked for before the film arrived may come first.)
    EXPECT_TRUE(waitFor(
        [&] {
            renderer.requestFullframeRender();
            const QImage rendered = renderer.getFullframeRenderedImage();
            return fullframes > 0 && !rendered.isNull() &&
                   rendered.convertToFormat(QImage::Format_RGB32) !=
                       renderer.getFullframeSourceImage().convertToFormat(QImage::Format_RGB32);
        },
        20000));
}

// The window's hosts see the edit manager's document: its renderer behind one stable view
// source, its events, and the stores behind the view's zoom and the inspector's mode.
TEST_F(Startup, TheWindowsHostsFollowTheOpenDocument) {
    ASSERT_TRUE(openPendingFile());
    DeskWorkspaceServices desk(application().root());
    WorkspaceServices services = desk.services();
    EXPECT_TRUE(services.presets.document.hasCurrentContext());

    EditorViewRenderer* view = services.view.currentRenderer();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(services.view.currentRenderer(), view);
    const std::shared_ptr<const ScopeSource> scopes = services.inspector.currentSource();
    EXPECT_EQ(dynamic_cast<const EditorViewRenderer*>(scopes.get()), view);
    auto* renderer = dynamic_cast<Renderer*>(
        application().root().editManager().current_context().renderer.get());
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(waitFor([&] { return !view->getWorkingSourceSize().isEmpty(); }, 300000));
    EXPECT_EQ(view->getWorkingSourceSize().width(), renderer->getWorkingSource().cols);

    int loads = 0;
    int fullframes = 0;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(services.presets.document.notifications(DocumentEvent::LoadStarted)
                          .subscribe([&](const int&) { ++loads; }));
    subscriptions.add(services.presets.document.notifications(DocumentEvent::FullFrameRendered)
                          .subscribe([&](const int&) { ++fullframes; }));

    EditManager& edits = application().root().editManager();
    morvanta::states::Grain grain = edits.current_context().settings.state.grain_options;
    grain.amount.value = grain.amount.min;
    edits.set_Grain(grain, true, false);
    // The edit alone renders no whole image; it is rendered when asked for, as the view asks
    // while it pans.
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + std::chrono::minutes(2)));
    QCoreApplication::processEvents();
    EXPECT_EQ(fullframes, 0);
    EXPECT_TRUE(waitFor(
        [&] {
            view->requestFullframeRender();
            return fullframes > 0;
        },
        300000));
    EXPECT_EQ(loads, 0);

    std::vector<UIState> published;
    subscriptions.add(application().root().uiState().uiStateObservable().subscribe(
        [&](const UIState& state) { published.push_back(state); }));
    services.view.publishZoomMode(2);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].editor.zoomMode, 2);
    EXPECT_TRUE(published[0].editor.zoomModeChanged);
    EXPECT_FALSE(services.view.uiState().editor.zoomModeChanged);

    const int mode = services.inspector.inspectorMode();
    services.inspector.storeInspectorMode(mode == 2 ? 1 : 2);
    application().root().settings().loadAll();
    EXPECT_EQ(services.inspector.inspectorMode(), mode == 2 ? 1 : 2);
    services.inspector.storeInspectorMode(mode);
}

// With a build's demo profiles (MORVANTA_PROFILES_ROOT, as run.sh sets it) the films come from
// there, while what the user makes (settings, presets, the log, the GPU cache) stays in the data
// root: deleting the build loses none of it.
TEST(StartupWithDemoProfiles, TheUsersOwnDataStaysInTheDataRoot) {
    g_demoProfiles = true;
    const auto& catalogue = application().root().catalogue();
    EXPECT_TRUE(catalogue.has_film_profiles());
    EXPECT_EQ(catalogue.container_dir(),
              (kDemoProfiles / "morvanta" / "com.morvanta.desk.v1").string());
    EXPECT_FALSE(fs::exists(kContainer));

    morvanta::Preset preset;
    preset.caption = "Mine";
    preset.category = PresetsManager::kMine;
    ASSERT_TRUE(application().root().presets().save_new_preset(preset));
    application().root().settings().saveAll();
    const std::string own = (kRoot / "morvanta" / "com.morvanta.film").string() + "/";
    for (const std::string& path :
         {preset.id, settingsFilePath(), logFilePath(), morvanta::platform::gpuCacheDirPath()}) {
        EXPECT_EQ(path.rfind(own, 0), 0u) << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_FALSE(fs::exists(kDemoProfiles / "morvanta" / "com.morvanta.film"));
}

// A render fails on its own thread: the editor says so on screen, not only in the log.
TEST_F(Startup, AFailedRenderShowsAMessage) {
    ASSERT_TRUE(openPendingFile());
    std::vector<std::string> shown;
    const auto subscription = application().root().uiState().notificationObservable().subscribe(
        [&](const std::string& text) { shown.push_back(text); });
    const std::string text = "The image could not be rendered: a GPU operation failed.";
    ProcessingGuard& guard = application().root().processingGuard();
    std::thread([&guard, &text] { reportProcessingError(guard, text); }).join();
    EXPECT_TRUE(waitFor([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown, std::vector<std::string>{text});
    const auto* toast = application().root().uiState().mainWindow()->findChild<Notification*>();
    ASSERT_NE(toast, nullptr);
    // Shown, over a window the test never puts on screen.
    EXPECT_FALSE(toast->isHidden());
    clearProcessingError(guard);
}

// Makes the application and returns the one message its start tells the user; empty, after a
// failure, when there is not exactly one.
std::string theMessageAtStart() {
    ProcessingGuard& guard = application().root().processingGuard();
    const ProcessingPrompts program = guard.prompts();
    std::vector<std::string> errors;
    guard.setPrompts({[&](const std::string& text) { errors.push_back(text); }, {}, {}});
    EXPECT_TRUE(waitFor([&] { return !errors.empty(); }, 5000));
    guard.setPrompts(program);
    EXPECT_EQ(errors.size(), 1u);
    return errors.size() == 1 ? errors[0] : std::string();
}

// The last start died in the driver during the warm-up: this one says in which kernel, once.
TEST(StartupAfterADiedWarmUp, TheUserIsToldTheKernel) {
    g_unfinishedWarmUp = "kernel_color_head\nfilm, grain 1, full frame\n";
    const std::string message = theMessageAtStart();
    const std::string where = "kernel_color_head (film, grain 1, full frame)";
    EXPECT_NE(message.find(where), std::string::npos) << message;
    EXPECT_NE(logText().find(where), std::string::npos);
    EXPECT_FALSE(fs::exists(morvanta::processor::warmUpMarkerPath()));
}

// The last start died of a signal after its warm-up: this one names the kernel and the signal,
// once.
TEST(StartupAfterADriverCrash, TheUserIsToldTheKernelAndTheSignal) {
    g_driverCrash = "kernel_grain_field\nSIGABRT\n";
    const std::string message = theMessageAtStart();
    const std::string what = "kernel_grain_field last dispatched, SIGABRT";
    EXPECT_NE(message.find(what), std::string::npos) << message;
    EXPECT_NE(logText().find(what), std::string::npos);
    EXPECT_FALSE(fs::exists(morvanta::processor::driverCrashPath()));
}

// A death during the warm-up leaves both records: the user is told the warm-up's, not twice.
TEST(StartupAfterADriverCrash, DuringTheWarmUpOnlyTheWarmUpIsTold) {
    g_unfinishedWarmUp = "kernel_color_head\nfilm, grain 1, full frame\n";
    g_driverCrash = "kernel_color_head\nSIGSEGV\n";
    const std::string message = theMessageAtStart();
    EXPECT_NE(message.find("warm-up, in kernel_color_head (film"), std::string::npos) << message;
    EXPECT_EQ(message.find("SIGSEGV"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(morvanta::processor::driverCrashPath()));
}

// It ends the edit manager's document for the rest of the process: last in the file.
TEST_F(Startup, QuittingWhileARenderRunsEndsCleanly) {
    ASSERT_TRUE(openPendingFile());
    EditManager& edits = application().root().editManager();
    ASSERT_TRUE(edits.has_current_context());
    auto& renderer = static_cast<Renderer&>(*edits.current_context().renderer);
    ASSERT_TRUE(waitFor([&] { return !renderer.getWorkingSource().empty(); }, 300000));
    // The window closes as the document renders a new grain and a preset preview renders.
    morvanta::states::Grain grain = edits.current_context().settings.state.grain_options;
    grain.amount.value = grain.amount.max;
    edits.set_Grain(grain, true, true);
    PresetPreviewRenderer& previews = application().root().previews();
    previews.renderState(toFloatRgba(renderer.getWorkingSource()),
                         edits.current_context().settings.state, [](const cv::Mat&) {});
    edits.shutdown();
    EXPECT_TRUE(application().root().processingGuard().shuttingDown);
    EXPECT_FALSE(edits.has_current_context());
    EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(0));
    EXPECT_EQ(previews.busy(), 0);
}

// A render that outlasted shut-down's wait still uses the device objects: the program's end
// joins it before they go, and returns its status.
TEST(ProgramEnd, WorkStillRunningIsJoinedBeforeTheProgramEnds) {
    ProcessingGuard& guard = application().root().processingGuard();
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    ASSERT_TRUE(BackgroundWorkers::instance().run([&] {
        started = true;
        while (!guard.shuttingDown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ended = true;
    }));
    while (!started) {
        std::this_thread::yield();
    }
    guard.shuttingDown = true;
    EXPECT_EQ(endProgram(3), 3);
    EXPECT_TRUE(ended);
    EXPECT_EQ(BackgroundWorkers::instance().count(), 0);
    EXPECT_FALSE(BackgroundWorkers::instance().run([] {}));
}

TEST(Program, WithoutAnArgumentItExitsAtOnce) {
    QProcess program;
    program.start(MORVANTA_DESK_PROGRAM, {});
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
