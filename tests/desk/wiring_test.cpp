// The editor's objects as the program connects them, on the device over a copy of the demo data
// root: the window, its renderer, the previews and the commands share the root's edit manager,
// the device manager follows the root's settings and builds behind the root's wait box, which
// shows the build's progress, with the root's warm-up after it, the presets filter by film type,
// the pixel readout follows the mouse over the image, an opened image refreshes "Last Edits", a
// new thumbnail source redraws the preset tiles, Clipping stays off while the original is shown,
// every command that changes the edit reaches the image on screen, so do a slider, push and pull
// and a grain preset of the tools column, the settings' render cache bound holds for the view's
// graph, the overscan switch is refused for a picture larger than the device's textures, and a
// file that gives no picture says why.
#include "app/app_paths.h"
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "commands/command_ids.h"
#include "commands/command_manager.h"
#include "commands/plugin_commands.h"
#include "core/states/profile_list_repository.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "desk/workspace_services.h"
#include "film/overscan/overscan_kernel.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/deferred_image.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_conversions.h"
#include "pipeline/preset_preview_renderer.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "presets/preset.h"
#include "presets/presets_manager.h"
#include "tests/desk/demo_data_root.h"
#include "tests/desk/ended_runs.h"
#include "tests/desk/program_cached.h"
#include "tests/desk/program_end.h"
#include "tests/support/event_loop.h"
#include "ui/base_dialog.h"
#include "ui/combo_box.h"
#include "ui/dialogs.h"
#include "ui/editor_image_view.h"
#include "ui/editor_toolbar.h"
#include "ui/gpu_compile_dialog.h"
#include "ui/inspector_utility.h"
#include "ui/named_combo_box.h"
#include "ui/pixel_info_bar.h"
#include "ui/slider_text_input.h"
#include "ui/tools/color_head_tool.h"
#include "ui/tools/film_grain_tool.h"
#include "ui/tools/film_profile_tool.h"
#include "ui/tools/overscan_tool.h"
#include "ui/tools/tools_panel.h"
#include "ui/tools/vignette_tool.h"
#include "ui/workspace/plugin_main_window.h"
#include "ui/workspace/plugin_workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using morvanta::testing::waitFor;

const fs::path kShared = MORVANTA_TEST_DATA_ROOT;
const fs::path kRoot = kShared / ("wiring-" + std::to_string(::getpid()));

std::string imagePath() {
    return (kRoot / "picture.png").string();
}

// A fresh data root with the demo container beside the kept GPU program cache, and a picture
// large enough to be film-processed in the view.
void prepareDataRoot() {
    morvanta::test::removeEndedRuns(kShared, "wiring-");
    morvanta::test::makeDemoDataRoot(kShared, kRoot, MORVANTA_DEMO_DATA_ROOT);
    SettingsStore settings;
    settings.settings().system.enableLog = true;
    settings.settings().ui.settings.clipping = false;
    settings.saveSettings();
    cv::Mat picture(64, 96, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            picture.at<cv::Vec3b>(y, x) = {static_cast<unsigned char>(40 + x * 2),
                                           static_cast<unsigned char>(30 + y * 3), 150};
        }
    }
    cv::imwrite(imagePath(), picture);
}

// The document application, made once per process as the editor's entry makes it.
MorvantaDocumentApp& application() {
    static int argc = 2;
    static std::string program = "wiring_tests";
    static std::string image;
    static char* argv[] = {program.data(), nullptr, nullptr};
    static MorvantaDocumentApp* app = [] {
        prepareDataRoot();
        image = imagePath();
        argv[1] = image.data();
        return new MorvantaDocumentApp(argc, argv);
    }();
    return *app;
}

class RunFolder : public ::testing::Environment {
public:
    void TearDown() override {
        // A worker that compiles the device's kernels on its first run of a CPU variant (a scope
        // or a preset preview) can outlast the shut-down's drain; the tests end after it.
        waitFor([] { return BackgroundWorkers::instance().count() == 0; }, 300000);
        // As the end of the event loop would: no render may outlive the device objects.
        application().root().editManager().shutdown();
        std::error_code error;
        fs::remove_all(kRoot, error);
        morvanta::test::endAsTheProgramDoes();
    }
};

int largestDifference(const QImage& shown, const cv::Mat& working, const morvanta::State& state);

class Wiring : public ::testing::Test {
protected:
    void SetUp() override { application(); }
    void TearDown() override {
        // A scopes build or preset preview still running reads the services: they go after it.
        if (m_window) {
            m_window->hide();
        }
        EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(300000));
    }

    // The window as the program's entry builds it, with the file opened.
    PluginMainWindow& openWindow(const std::string& path = application().pendingPath(),
                                 bool shown = false) {
        m_window.reset();
        if (!m_services) {
            m_services = std::make_unique<DeskWorkspaceServices>(application().root());
        }
        m_window = std::make_unique<PluginMainWindow>();
        m_window->setPendingFile(path);
        m_window->buildContent(m_services->services());
        if (shown) {
            m_window->show();
        }
        m_window->loadPendingFile();
        return *m_window;
    }

    Renderer& renderer() {
        return static_cast<Renderer&>(
            *application().root().editManager().current_context().renderer);
    }
    // Whether the view comes to show the film engine's render of `state` (its profiles bound).
    ::testing::AssertionResult viewSettlesOn(const cv::Mat& working, morvanta::State& state) {
        application().root().catalogue().bind_profiles(state);
        int difference = 255;
        const bool settled = waitFor(
            [&] {
                difference =
                    largestDifference(renderer().getViewportRenderedImage(), working, state);
                return difference <= 2;
            },
            20000);
        if (settled) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "largest difference " << difference;
    }
    // The working source, with the view asked for the whole frame at its own size.
    cv::Mat showWholeFrame() {
        const cv::Mat working = renderer().getWorkingSource();
        Viewport whole;
        whole.image_width = whole.width = whole.target_width = working.cols;
        whole.image_height = whole.height = whole.target_height = working.rows;
        whole.norm_width = whole.norm_height = 1.0f;
        whole.scale = 1.0f;
        renderer().setViewport(whole);
        return working;
    }

    // Made after the application, whose start-up the edit manager needs.
    std::unique_ptr<DeskWorkspaceServices> m_services;
    std::unique_ptr<PluginMainWindow> m_window;
};

TEST_F(Wiring, AFilmTypeFilterKeepsThePresetsOfThatType) {
    PresetsManager& presets = application().root().presets();
    const auto shipped = [&](const std::string& filter) {
        const PresetsState list = presets.filter("branded_presets", "name_ascending", filter);
        return std::count_if(list.begin(), list.end(), [](const morvanta::Preset& preset) {
            return preset.category == PresetsManager::kBranded;
        });
    };
    EXPECT_EQ(shipped(PresetsManager::kAllFilms), 4);
    EXPECT_EQ(shipped("Color Negative"), 4);
    EXPECT_EQ(shipped("Black & White"), 0);
}

// One catalogue for the program: a reload of the root's, without its films, reaches the guard, the
// captions the presets read and write and the document's renderer, and so does the reload that
// brings them back.
TEST_F(Wiring, TheRootsCatalogueIsTheOneTheGuardPresetsAndRendererRead) {
    openWindow();
    CompositionRoot& root = application().root();
    const std::string film = morvanta::platform::CoreAssetsManager::default_film_profile_id();
    const fs::path films = kRoot / "morvanta" / "com.morvanta.desk.v1" / "film_profiles_1_4.db";
    ASSERT_TRUE(fs::exists(films));
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "films back" : "films gone");
        if (listed) {
            fs::rename(kRoot / "films.db", films);
        } else {
            fs::rename(films, kRoot / "films.db");
        }
        root.catalogue().reload();
        renderer().refreshDisplay();
        EXPECT_EQ(root.processingGuard().hasFilmProfiles(), listed);
        EXPECT_EQ(renderer().snapshot().filmProfiles, listed);
        EXPECT_EQ(!root.presets().catalog().film_caption_by_id(film).empty(), listed);
    }
}

// The process-wide device manager chooses and lends by the settings store the root was handed.
TEST_F(Wiring, TheDeviceManagerFollowsTheRootsSettings) {
    SettingsStore& settings = application().root().settings();
    morvanta::DeviceManager& devices = morvanta::DeviceManager::instance();
    const std::string chosen = settings.deviceId();
    ASSERT_TRUE(devices.isSelectedDeviceAvailable()) << chosen;
    settings.setDeviceId("no such device");
    EXPECT_FALSE(devices.isSelectedDeviceAvailable());
    EXPECT_EQ(devices.acquireCommandQueue(), nullptr);
    settings.setDeviceId(chosen);
    const void* queue = devices.acquireCommandQueue();
    EXPECT_NE(queue, nullptr);
    devices.releaseCommandQueue(queue);
}

// A program build the device manager is asked for runs behind the root's wait box, which shows
// how far the program's parts have come, and the root's kernel warm-up follows it there.
TEST_F(Wiring, AProgramBuildWaitsInTheRootsBoxAndIsWarmedUp) {
    morvanta::DeviceManager& devices = morvanta::DeviceManager::instance();
    // The start-up's load would build the part it finds missing.
    devices.waitForProgramLoad();
    // A cache of this run's own, one part short: other test processes read the shared one.
    const fs::path cache = kRoot / "morvanta" / "com.morvanta.film" / "gpu_cache";
    const fs::path shared = fs::read_symlink(cache);
    fs::remove(cache);
    fs::create_directory(cache);
    std::vector<fs::path> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(shared)) {
        // Other test processes write beside their files meanwhile.
        if (entry.path().filename().string().find(".tmp-") == std::string::npos &&
            fs::copy_file(entry.path(), cache / entry.path().filename(), error)) {
            names.push_back(entry.path().filename());
        }
    }
    ASSERT_TRUE(morvanta::test::programCached());
    fs::path lost;
    for (const fs::path& name : names) {
        fs::rename(cache / name, kRoot / "aside");
        const bool needed = !morvanta::test::programCached();
        fs::rename(kRoot / "aside", cache / name);
        if (needed) {
            lost = name;
            break;
        }
    }
    ASSERT_FALSE(lost.empty()) << "no file of the cache holds a part of the program";
    fs::remove(cache / lost);

    // What the box says, as often as it could change.
    QStringList said;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<GpuCompileDialog*>(widget);
            if (!box || !box->isVisible()) {
                continue;
            }
            QMetaObject::invokeMethod(box, "handleTimerTick");
            const QString text = box->findChildren<QLabel*>().value(2)->text();
            if (said.isEmpty() || said.back() != text) {
                said.push_back(text);
            }
        }
    });
    watch.start(20);
    const morvanta::Error built = devices.selectDevice(application().root().settings().deviceId());
    watch.stop();
    EXPECT_FALSE(built.code) << built.message();
    EXPECT_TRUE(morvanta::test::programCached());
    const QString told = said.join(" | ");
    EXPECT_TRUE(said.contains("GPU program: 0 of 1 parts")) << told.toStdString();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const QString& text) {
        return text.startsWith("Preparing kernels: ");
    })) << told.toStdString();

    fs::remove_all(cache);
    fs::create_directory_symlink(shared, cache);
}

TEST_F(Wiring, AUserPresetWrittenAsAnArrayIsListed) {
    // A shipped preset in the array form another tool may write, before the folders are read.
    const fs::path shipped = fs::path(brandedPresetsDirPath()) / "night_glow.mvpreset";
    std::ifstream in(shipped, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t body = text.find('{', text.find("\"preset\""));
    ASSERT_NE(body, std::string::npos);
    text = "[" + text.substr(body, text.rfind('}') - body) + "]";
    fs::create_directories(userPresetsDirPath());
    std::ofstream(fs::path(userPresetsDirPath()) / "array.mvpreset", std::ios::binary) << text;

    morvanta::Preset original;
    ASSERT_TRUE(original.load(shipped.string(), application().root().presets().catalog()));
    const PresetsState mine = application().root().presets().filter("my_presets", "name_ascending",
                                                                    PresetsManager::kAllFilms);
    const auto listed = std::find_if(mine.begin(), mine.end(), [](const morvanta::Preset& p) {
        return p.category == PresetsManager::kMine;
    });
    ASSERT_NE(listed, mine.end());
    EXPECT_EQ(listed->caption, original.caption);
    EXPECT_EQ(listed->state.film.profile.id, original.state.film.profile.id);
}

TEST_F(Wiring, HoveringTheImageShowsItsColourInTheReadout) {
    PluginMainWindow& window = openWindow();
    ASSERT_TRUE(window.isLoaded());
    window.show();
    EditorImageView* view = window.workspace()->imageView();
    PixelInfoBar* readout = window.workspace()->inspector()->pixelInfoBar();
    ASSERT_TRUE(waitFor([&] { return !renderer().getViewportRenderedImage().isNull(); }, 300000));
    EXPECT_FALSE(readout->isVisible());

    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    QColor expected;
    QImage shown;
    ASSERT_TRUE(waitFor(
        [&] {
            QMouseEvent move(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
            shown = view->grab().toImage();
            return readout->isVisible();
        },
        20000));
    const auto& values = readout->values();
    const int red = values[0]->text().toInt();
    const int green = values[1]->text().toInt();
    const int blue = values[2]->text().toInt();
    // The picture's colours: blue is 150 everywhere, red and green rise across it.
    EXPECT_GT(blue, 100);
    EXPECT_GT(red + green, 0);
    const auto lab = PixelInfoBar::labOf(red, green, blue);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(values[static_cast<std::size_t>(3 + i)]->text().toInt(),
                  lab[static_cast<std::size_t>(i)])
            << i;
    }

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_FALSE(readout->isVisible());
}

// The document's renderer, as the program makes it, renders from a snapshot of the program's
// own services: the window's pixel ratio and screen profile, the film catalogue and its folders.
TEST_F(Wiring, TheDocumentRendersFromASnapshotOfTheProgramsServices) {
    PluginMainWindow& window = openWindow();
    window.show();
    // The limit only bounds a failure: the baseline variant compiles its kernels first.
    ASSERT_TRUE(waitFor(
        [&] {
            renderer().requestFullframeRender();
            return !renderer().getFullframeRenderedImage().isNull();
        },
        300000));
    const RenderSnapshot snapshot = renderer().snapshot();
    const auto& catalogue = application().root().catalogue();
    EXPECT_TRUE(snapshot.filmProfiles);
    EXPECT_EQ(snapshot.containerDir, catalogue.container_dir());
    EXPECT_EQ(snapshot.filmLutsCacheDir, catalogue.film_luts_cache_dir());
    EXPECT_FALSE(snapshot.containerDir.empty());
    EXPECT_EQ(snapshot.displayProfile, application().root().iccProfiles().displayProfile());
    EXPECT_EQ(snapshot.clipping, application().root().uiState().settings().renderClipping());
    EXPECT_EQ(snapshot.devicePixelRatio, static_cast<float>(window.devicePixelRatioF()));
    EXPECT_DOUBLE_EQ(renderer().getFullframeRenderedImage().devicePixelRatio(),
                     window.devicePixelRatioF());
}

// The window, its renderer's news, the previews and the toolbar's commands all work on the one
// edit manager the program's root made: an edit made there is what the previews read; all of them
// use the root's colour profiles.
TEST_F(Wiring, TheWindowAndItsRendererWorkOnTheEditManagerTheRootMade) {
    CompositionRoot& root = application().root();
    EditManager& edits = root.editManager();
    int rendered = 0;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(
        edits.viewportRenderedReadyObservable().subscribe([&](const int&) { ++rendered; }));
    PluginMainWindow& window = openWindow(imagePath(), true);
    ASSERT_TRUE(waitFor([&] { return edits.has_current_context(); }, 300000));
    EXPECT_EQ(edits.current_context().path, imagePath());
    EXPECT_TRUE(waitFor([&] { return rendered > 0; }, 300000)) << "no news from the renderer";

    const auto apply = root.commandRegistry().findCommand(ck::editor::ApplyPluginEdits);
    ASSERT_TRUE(apply);
    EXPECT_TRUE(waitFor([&] { return apply->isEnabled(); }));
    EXPECT_TRUE(window.workspace()->toolbar()->applyButton()->isEnabled());

    morvanta::states::Grain grain = edits.current_context().settings.state.grain_options;
    grain.amount.value =
        grain.amount.value == grain.amount.max ? grain.amount.min : grain.amount.max;
    edits.set_Grain(grain, true, false);
    const PreviewDocument* previews = root.previews().document();
    ASSERT_TRUE(previews);
    const std::optional<EditSettings> read = previews->current_edit_settings();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state.grain_options.amount.value, grain.amount.value);
    // The previews and the renderer convert with the root's colour profiles.
    EXPECT_EQ(&root.previews().profiles(), &root.iccProfiles());
    EXPECT_EQ(renderer().snapshot().displayProfile, root.iccProfiles().displayProfile());
}

// The document's renderer, its engines and the previews answer to the one guard the root made: an
// error latched there stops the previews and the renderer's full-frame render, and the document's
// next edit clears it.
TEST_F(Wiring, TheRendererAndThePreviewsAnswerToTheRootsProcessingGuard) {
    CompositionRoot& root = application().root();
    EditManager& edits = root.editManager();
    openWindow(imagePath(), true);
    ASSERT_TRUE(waitFor(
        [&] { return edits.has_current_context() && !renderer().getWorkingSource().empty(); },
        300000));
    ASSERT_TRUE(waitFor([&] { return root.previews().canRender(); }, 300000));
    const auto idle = [&] { return renderer().waitIdle(std::chrono::steady_clock::now()); };
    const auto changeGrain = [&] {
        morvanta::states::Grain grain = edits.current_context().settings.state.grain_options;
        grain.amount.value =
            grain.amount.value == grain.amount.max ? grain.amount.min : grain.amount.max;
        edits.set_Grain(grain, true, false);
    };
    // An edit leaves the full frame to render again.
    changeGrain();
    ASSERT_TRUE(waitFor(idle, 300000));
    const qint64 shown = renderer().getFullframeRenderedImage().cacheKey();

    ProcessingGuard& guard = root.processingGuard();
    reportProcessingError(guard, "a render failed");
    EXPECT_FALSE(root.previews().canRender());
    renderer().requestFullframeRender();
    ASSERT_TRUE(waitFor(idle, 300000));
    EXPECT_EQ(renderer().getFullframeRenderedImage().cacheKey(), shown) << "rendered while latched";

    changeGrain();
    EXPECT_FALSE(guard.errorReported);
    EXPECT_TRUE(waitFor(
        [&] {
            renderer().requestFullframeRender();
            const QImage image = renderer().getFullframeRenderedImage();
            return !image.isNull() && image.cacheKey() != shown;
        },
        300000));
    EXPECT_TRUE(waitFor([&] { return root.previews().canRender(); }, 300000));
}

TEST_F(Wiring, OpeningAnImageRefreshesLastEdits) {
    PresetsManager& presets = application().root().presets();
    presets.get_all_presets();
    ASSERT_EQ(presets.find_preset(PresetsManager::kLastEditsId)->caption, "Last Edits (Original)");
    // A look was applied to another picture since the presets were read.
    morvanta::State last = presets.find_preset(PresetsManager::kOriginalId)->state;
    last.grain_options.amount.value = last.grain_options.amount.max;
    ASSERT_TRUE(morvanta::Preset(last).save(lastStatePresetPath(),
                                            application().root().presets().catalog()));
    int lists = 0;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(
        presets.filteredObservable().subscribe([&](const PresetsState&) { ++lists; }));

    openWindow();
    EXPECT_GE(lists, 1);
    const auto entry = presets.find_preset(PresetsManager::kLastEditsId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->caption, "Last Edits");
    EXPECT_EQ(entry->state.grain_options.amount.value, last.grain_options.amount.max);
}

TEST_F(Wiring, ANewThumbnailSourceRedrawsThePresetTiles) {
    int redraws = 0;
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(application().root().uiState().uiStateObservable().subscribe(
        [&](const UIState& state) { redraws += state.editor.presetsChanged ? 1 : 0; }));
    openWindow();
    EXPECT_TRUE(waitFor([&] { return redraws > 0; }, 300000));
}

TEST_F(Wiring, ClippingCannotBeSwitchedWhileTheOriginalIsShown) {
    openWindow();
    const auto clipping =
        application().root().commandRegistry().findCommand(ck::editor::view::SwitchClipping);
    ASSERT_TRUE(clipping);
    UIStateManager& ui = application().root().uiState();
    UIState::Editor& editor = ui.settings().settings().ui.editor;
    EditManager& edits = application().root().editManager();
    const auto edit = [&] {
        morvanta::states::Grain grain = edits.current_context().settings.state.grain_options;
        grain.amount.value =
            grain.amount.value == grain.amount.min ? grain.amount.max : grain.amount.min;
        edits.set_Grain(grain, true, false);
    };
    const struct {
        const char* name;
        bool preview;
        bool compareOriginal;
        bool enabled;
    } rows[] = {
        {"processed", true, false, true},
        {"preview off", false, false, false},
        {"holding the comparison", true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        editor.preview = row.preview;
        editor.compareOriginal = row.compareOriginal;
        ui.publishUiState();
        EXPECT_EQ(clipping->isEnabled(), row.enabled);
        edit();
        EXPECT_EQ(clipping->isEnabled(), row.enabled);
    }
    editor.preview = true;
    editor.compareOriginal = false;
    ui.publishUiState();
}

// The view's texels against the film engine's render of the whole frame with the edit's state,
// in 8-bit display values (working and display profile are one here).
int largestDifference(const QImage& shown, const cv::Mat& working, const morvanta::State& state) {
    const cv::Mat rendered = commands::renderWithFilmEngine(toFloatRgba(working), state,
                                                            application().root().processingGuard(),
                                                            application().root().catalogue());
    if (rendered.empty() || shown.isNull()) {
        return 255;
    }
    const QImage expected =
        mat_to_qimage(fromFloatRgba(rendered), 1.0f).convertToFormat(QImage::Format_RGB32);
    const QImage view = shown.convertToFormat(QImage::Format_RGB32);
    if (expected.size() != view.size()) {
        return 255;
    }
    int largest = 0;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            const QRgb a = expected.pixel(x, y);
            const QRgb b = view.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    return largest;
}

TEST_F(Wiring, EveryCommandThatChangesTheEditReachesTheView) {
    application().root().undoHistory().configure(0, 50, true);
    EditManager& edits = application().root().editManager();
    edits.init_plugin_edit(imagePath());
    ASSERT_TRUE(edits.has_current_context());
    ASSERT_TRUE(waitFor([&] { return !renderer().getWorkingSource().empty(); }, 300000));
    const cv::Mat working = showWholeFrame();

    // A look the default state does not have, and another one as the last session's.
    morvanta::State look = edits.current_context().settings.state;
    look.film.enabled = true;
    look.print_options.exposure = 0.5f;
    morvanta::State lastSession = look;
    lastSession.print_options.exposure = -0.5f;
    ASSERT_TRUE(morvanta::Preset(lastSession)
                    .save(lastStatePresetPath(), application().root().presets().catalog()));
    edits.set_State(look, true, false);

    int difference = 255;
    const auto settled = [&](const char* step) {
        SCOPED_TRACE(step);
        // The current edit, bound as the renderer binds it.
        morvanta::State state = edits.current_context().settings.state;
        application().root().catalogue().bind_profiles(state);
        EXPECT_TRUE(waitFor(
            [&] {
                difference =
                    largestDifference(renderer().getViewportRenderedImage(), working, state);
                return difference <= 2;
            },
            // Only bounds a failure: a sanitizer on a loaded machine renders slowly.
            300000))
            << difference;
    };
    settled("the look");

    const char* const steps[] = {
        ck::editor::edit::ResetAll,
        ck::editor::edit::Undo,
        ck::editor::edit::Redo,
        ck::editor::edit::Undo,
        ck::editor::edit::RestoreLastSession,
        ck::global::ReinitReloadedProfiles,
    };
    for (const char* id : steps) {
        application().root().commandRegistry().execute(id);
        QCoreApplication::processEvents();
        settled(id);
    }
}

// A print slider moved in the editor reruns the view's film look from the print stage on, the
// earlier stages' outputs kept within the bound the settings gave at start-up.
TEST_F(Wiring, APrintSliderRerunsTheViewFromThePrintStageOnly) {
    EditManager& edits = application().root().editManager();
    edits.init_plugin_edit(imagePath());
    ASSERT_TRUE(edits.has_current_context());
    ASSERT_TRUE(waitFor([&] { return !renderer().getWorkingSource().empty(); }, 300000));
    const cv::Mat working = showWholeFrame();

    morvanta::State look = edits.current_context().settings.state;
    look.film.enabled = true;
    look.print_options.enabled = true;
    for (const float exposure : {0.4f, -0.4f}) {
        SCOPED_TRACE(exposure);
        look.print_options.exposure = exposure;
        edits.set_State(look, true, false);
        morvanta::State bound = look;
        application().root().catalogue().bind_profiles(bound);
        int difference = 255;
        EXPECT_TRUE(waitFor(
            [&] {
                difference =
                    largestDifference(renderer().getViewportRenderedImage(), working, bound);
                return difference <= 2;
            },
            20000))
            << difference;
    }
    const Renderer::ViewportStages stages = renderer().viewportStages();
    ASSERT_FALSE(stages.lastRun.empty());
    EXPECT_EQ(stages.lastRun.front(), "FilmPrintKernel");
    EXPECT_GT(stages.keptBytes, 0u);
    EXPECT_LE(stages.keptBytes,
              application().root().settings().settings().system.renderCacheBytes());
}

// The root's render cache setting bounds what the view's graph keeps, at the next render: nothing
// at 0 MiB, the stages again at the default.
TEST_F(Wiring, TheSettingsStageBoundHoldsForTheViewsGraph) {
    EditManager& edits = application().root().editManager();
    edits.init_plugin_edit(imagePath());
    ASSERT_TRUE(edits.has_current_context());
    ASSERT_TRUE(waitFor([&] { return !renderer().getWorkingSource().empty(); }, 300000));
    const cv::Mat working = showWholeFrame();
    SystemSettings& system = application().root().settings().settings().system;
    const int original = system.renderCacheMegabytes;
    morvanta::State look = edits.current_context().settings.state;
    look.film.enabled = true;
    look.print_options.enabled = true;
    const struct {
        int megabytes;
        float exposure;
        bool keeps;
    } rows[] = {{0, 0.3f, false}, {original, -0.3f, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.megabytes);
        system.renderCacheMegabytes = row.megabytes;
        look.print_options.exposure = row.exposure;
        edits.set_State(look, true, false);
        morvanta::State shown = look;
        EXPECT_TRUE(viewSettlesOn(working, shown));
        const Renderer::ViewportStages stages = renderer().viewportStages();
        EXPECT_EQ(stages.kept > 0, row.keeps);
        EXPECT_LE(stages.keptBytes, system.renderCacheBytes());
    }
    system.renderCacheMegabytes = original;
}

// With the film gate on, a vignette slider moved in the editor reruns the view from the gate,
// which draws the new vignette on the picture it kept placed without assembling its layer again.
TEST_F(Wiring, AVignetteSliderInsideTheGateKeepsTheGatesLayer) {
    EditManager& edits = application().root().editManager();
    edits.init_plugin_edit(imagePath());
    ASSERT_TRUE(edits.has_current_context());
    ASSERT_TRUE(waitFor([&] { return !renderer().getWorkingSource().empty(); }, 300000));
    const cv::Mat working = renderer().getWorkingSource();
    Viewport whole;
    whole.image_width = whole.width = whole.target_width = working.cols;
    whole.image_height = whole.height = whole.target_height = working.rows;
    whole.norm_width = whole.norm_height = 1.0f;
    whole.scale = 1.0f;
    renderer().setViewport(whole);

    morvanta::State look = edits.current_context().settings.state;
    look.overscan.enabled = true;
    // The strips' variants change with every layer: without them the film engine's render of
    // the whole frame draws what the view draws.
    look.overscan.perforation_mode = 2;
    look.vignette_options.enabled = true;
    const auto shows = [&](const morvanta::State& state) {
        morvanta::State bound = state;
        application().root().catalogue().bind_profiles(bound);
        int difference = 255;
        EXPECT_TRUE(waitFor(
            [&] {
                difference =
                    largestDifference(renderer().getViewportRenderedImage(), working, bound);
                return difference <= 2;
            },
            // Only bounds a failure: a driver variant builds its program first.
            300000))
            << difference;
    };
    edits.set_State(look, true, false);
    shows(look);

    look.vignette_options.exposure.value = -0.5f;
    const qint64 before = renderer().getViewportRenderedImage().cacheKey();
    const std::uint64_t layers = morvanta::OverscanKernel::layers_assembled();
    edits.set_State(look, true, false);
    EXPECT_TRUE(waitFor(
        [&] {
            const Renderer::ViewportStages stages = renderer().viewportStages();
            return renderer().getViewportRenderedImage().cacheKey() != before &&
                   !stages.lastRun.empty() && stages.lastRun.front() == "OverscanKernel";
        },
        300000));
    // Before the film engine's own render, which assembles a layer of its own.
    EXPECT_EQ(morvanta::OverscanKernel::layers_assembled(), layers);
    shows(look);
}

// The tools column of the program's window: switching the vignette on and moving its exposure
// through the panel reaches the picture the view shows; the view command toggles the column.
TEST_F(Wiring, TheToolsColumnEditsThePicture) {
    PluginMainWindow& window = openWindow();
    // The view asks for its own viewport once the picture is there; the whole frame comes after.
    ASSERT_TRUE(waitFor([&] { return !renderer().getViewportRenderedImage().isNull(); }, 300000));
    const cv::Mat working = showWholeFrame();

    VignetteTool* vignette = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        vignette = vignette ? vignette : dynamic_cast<VignetteTool*>(tool);
    }
    ASSERT_NE(vignette, nullptr);
    if (!vignette->header()->onOffBox()->isChecked()) {
        vignette->header()->onOffBox()->click();
    }
    SliderTextInput* exposure = vignette->findChildren<SliderTextInput*>().at(0);
    exposure->setValue(-2.0f);
    vignette->handleValueAction(true, true);

    EditManager& edits = application().root().editManager();
    morvanta::State state = edits.current_context().settings.state;
    EXPECT_TRUE(state.vignette_options.enabled);
    EXPECT_EQ(state.vignette_options.exposure.value, -2.0f);
    EXPECT_TRUE(viewSettlesOn(working, state));
    // The corners darken: the look without the vignette differs there.
    morvanta::State without = state;
    without.vignette_options.enabled = false;
    EXPECT_GT(largestDifference(renderer().getViewportRenderedImage(), working, without), 10);

    // The view command hides the column and shows it again.
    ToolsPanel* column = window.workspace()->toolsPanel();
    ASSERT_FALSE(column->isHidden());
    application().root().commandRegistry().execute(ck::editor::view::ToolsPanel);
    EXPECT_TRUE(waitFor([&] { return column->isHidden(); }));
    application().root().commandRegistry().execute(ck::editor::view::ToolsPanel);
    EXPECT_TRUE(waitFor([&] { return !column->isHidden(); }));
}

TEST_F(Wiring, TheOverscanSwitchIsRefusedForAPictureLargerThanTheDevicesTextures) {
    PluginMainWindow& window = openWindow();
    ASSERT_TRUE(waitFor([&] { return !renderer().getWorkingSourceSize().empty(); }, 300000));
    OverscanTool* overscan = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        overscan = overscan ? overscan : dynamic_cast<OverscanTool*>(tool);
    }
    ASSERT_NE(overscan, nullptr);
    ASSERT_FALSE(overscan->header()->onOffBox()->isChecked());
    QStringList shown;
    setDialogAnswerer([&](BaseDialog& dialog) {
        shown << dialog.findChild<QLabel*>()->text();
        return true;
    });
    const morvanta::State& stored =
        application().root().editManager().current_context().settings.state;
    // The picture is 96 pixels wide.
    overscan->setMaxTextureSize(95);
    overscan->header()->onOffBox()->click();
    EXPECT_EQ(shown, QStringList{"Overscan can't be applied — image is too large."});
    EXPECT_FALSE(overscan->header()->onOffBox()->isChecked());
    EXPECT_FALSE(stored.overscan.enabled);
    overscan->setMaxTextureSize(96);
    overscan->header()->onOffBox()->click();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(stored.overscan.enabled);
    setDialogAnswerer({});
}

// The film profile panel of the program's window lists the user's films with the edit's film
// selected; choosing another film and moving the ganged colour head reaches the picture.
TEST_F(Wiring, TheFilmProfileAndColourHeadPanelsChangeThePicture) {
    PluginMainWindow& window = openWindow();
    ASSERT_TRUE(waitFor([&] { return !renderer().getViewportRenderedImage().isNull(); }, 300000));
    const cv::Mat working = showWholeFrame();

    FilmProfileTool* film = nullptr;
    ColorHeadTool* head = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        film = film ? film : dynamic_cast<FilmProfileTool*>(tool);
        head = head ? head : dynamic_cast<ColorHeadTool*>(tool);
    }
    ASSERT_NE(film, nullptr);
    ASSERT_NE(head, nullptr);
    EditManager& edits = application().root().editManager();
    ComboBox* films = film->findChildren<NamedComboBox*>().at(1)->comboBox();
    EXPECT_EQ(films->count(), 3); // the demo container's films
    EXPECT_EQ(comboItemData(films, films->currentIndex()),
              edits.current_context().settings.state.film.profile.id);
    if (!film->header()->onOffBox()->isChecked()) {
        film->header()->onOffBox()->click();
    }
    const int slide = films->findData("morvanta-demo-slide");
    ASSERT_GE(slide, 0);
    films->setCurrentIndex(slide);
    emit films->activated(slide);

    if (!head->header()->onOffBox()->isChecked()) {
        head->header()->onOffBox()->click();
    }
    for (QCheckBox* box : head->findChildren<QCheckBox*>()) {
        if (box->text() == "Gang" && !box->isChecked()) {
            box->click();
        }
    }
    SliderTextInput* cyan = head->findChildren<SliderTextInput*>().at(2);
    cyan->setValue(30.0f);
    emit cyan->valueAction(true, true);

    morvanta::State state = edits.current_context().settings.state;
    EXPECT_EQ(state.film.profile.id, "morvanta-demo-slide");
    EXPECT_TRUE(state.print_options.color_head.enabled);
    EXPECT_TRUE(state.print_options.toning.enabled);
    EXPECT_EQ(state.print_options.color_head.yellow.value, 30.0f);
    EXPECT_EQ(state.print_options.color_head.magenta.value, 30.0f);
    EXPECT_TRUE(viewSettlesOn(working, state));
    morvanta::State without = state;
    without.print_options.color_head.enabled = false;
    EXPECT_GT(largestDifference(renderer().getViewportRenderedImage(), working, without), 5);
}

// "Push/Pull, Ev" over the demo films: a push brightens the picture the view shows and a pull
// darkens it, each by more than a rounding step, as the stock's exposure variants differ.
TEST_F(Wiring, PushAndPullChangeThePictureOfADemoFilm) {
    PluginMainWindow& window = openWindow();
    ASSERT_TRUE(waitFor([&] { return !renderer().getViewportRenderedImage().isNull(); }, 300000));
    const cv::Mat working = showWholeFrame();
    FilmProfileTool* film = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        film = film ? film : dynamic_cast<FilmProfileTool*>(tool);
    }
    ASSERT_NE(film, nullptr);
    if (!film->header()->onOffBox()->isChecked()) {
        film->header()->onOffBox()->click();
    }
    SliderTextInput* push = film->findChildren<SliderTextInput*>().at(0);
    EditManager& edits = application().root().editManager();
    const auto meanOf = [](const QImage& image) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        double sum = 0.0;
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* line = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width() * 3; ++x) {
                sum += line[x];
            }
        }
        return sum / (3.0 * rgb.width() * rgb.height());
    };
    const struct {
        float stops;
        int brighter; // the sign of the change against no push or pull
    } cases[] = {{1.28f, 1}, {-1.98f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stops);
        push->setValue(0.0f);
        emit push->valueAction(true, true);
        morvanta::State normal = edits.current_context().settings.state;
        ASSERT_TRUE(viewSettlesOn(working, normal));
        const double before = meanOf(renderer().getViewportRenderedImage());

        push->setValue(c.stops);
        emit push->valueAction(true, true);
        morvanta::State pushed = edits.current_context().settings.state;
        EXPECT_EQ(pushed.film.iso_index, c.stops);
        ASSERT_TRUE(viewSettlesOn(working, pushed));
        EXPECT_GT(largestDifference(renderer().getViewportRenderedImage(), working, normal), 10);
        EXPECT_GT(c.brighter * (meanOf(renderer().getViewportRenderedImage()) - before), 3.0);
    }
}

// The settings store the program's root hands down is the one its panels keep their state in and
// the one whose files it saves: a panel folded in the window is folded in the file, and the UI
// state hub publishes the same store.
TEST_F(Wiring, APanelFoldedInTheWindowReachesTheSettingsFile) {
    PluginMainWindow& window = openWindow();
    CompositionRoot& root = application().root();
    EXPECT_EQ(&root.uiState().settings(), &root.settings());
    FilmGrainTool* grain = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        grain = grain ? grain : dynamic_cast<FilmGrainTool*>(tool);
    }
    ASSERT_NE(grain, nullptr);
    const auto foldsInTheFile = [&] {
        SettingsStore saved;
        saved.loadSettings();
        const auto& open = saved.settings().ui.editor.tools.open;
        EXPECT_EQ(open, root.settings().settings().ui.editor.tools.open);
        return std::count_if(open.begin(), open.end(), [](const auto& e) { return !e.second; });
    };
    const bool expanded = grain->isExpanded();
    const auto before = foldsInTheFile();
    grain->handleHeaderClicked();
    EXPECT_NE(grain->isExpanded(), expanded);
    EXPECT_EQ(foldsInTheFile(), before + (expanded ? 1 : -1));
    grain->handleHeaderClicked();
    EXPECT_EQ(grain->isExpanded(), expanded);
    EXPECT_EQ(foldsInTheFile(), before);
}

// The grain panel of the program's window over the shipped presets: choosing one stores its whole
// record and the picture the view shows takes its grain.
TEST_F(Wiring, AGrainPresetChosenInTheToolsColumnReachesTheView) {
    PluginMainWindow& window = openWindow();
    ASSERT_TRUE(waitFor([&] { return !renderer().getViewportRenderedImage().isNull(); }, 300000));
    const cv::Mat working = showWholeFrame();
    EditManager& edits = application().root().editManager();
    morvanta::State before = edits.current_context().settings.state;
    ASSERT_TRUE(viewSettlesOn(working, before));

    FilmGrainTool* grain = nullptr;
    for (Tool* tool : window.workspace()->toolsPanel()->panels()) {
        grain = grain ? grain : dynamic_cast<FilmGrainTool*>(tool);
    }
    ASSERT_NE(grain, nullptr);
    ComboBox* combo = grain->presets().combo();
    ASSERT_GT(combo->count(), 1);
    const auto list = morvanta::states::grain_profile_lists().find_profile_list(-1);
    ASSERT_TRUE(list.has_value());
    const auto preset = list->find_by_id(comboItemData(combo, 1));
    ASSERT_TRUE(preset.has_value());
    ASSERT_TRUE(preset->profile.enabled);
    combo->setCurrentIndex(1);
    emit combo->activated(1);

    morvanta::State state = edits.current_context().settings.state;
    EXPECT_EQ(state.grain_options, preset->profile);
    EXPECT_TRUE(viewSettlesOn(working, state));
    EXPECT_GT(largestDifference(renderer().getViewportRenderedImage(), working, before), 2);
}

// Each row opens in the same editor, as files the system hands over one after another.
TEST_F(Wiring, AFileThatGivesNoPictureSaysWhyAndHasNothingToApply) {
    const fs::path folder = kRoot / "unreadable";
    fs::create_directories(folder);
    const fs::path text = folder / "notes.jpg";
    std::ofstream(text) << "Shopping: film, batteries.\n";
    const fs::path cut = folder / "cut.jpg";
    {
        const fs::path whole = folder / "whole.jpg";
        ASSERT_TRUE(cv::imwrite(whole.string(), cv::imread(imagePath())));
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const struct {
        const char* name;
        fs::path path;
        std::string message;
        bool tiles; // an edit context was made, so the presets list shows its tiles
    } rows[] = {
        {"missing", folder / "gone.jpg", "gone.jpg cannot be opened: the file does not exist.",
         false},
        {"not an image", text,
         "notes.jpg cannot be opened: the file is not an image: it is not a JPEG, PNG or TIFF "
         "file.",
         true},
        {"cut short", cut,
         "cut.jpg cannot be opened: the image is damaged: its JPEG file is cut short.", true},
    };
    const auto apply =
        application().root().commandRegistry().findCommand(ck::editor::ApplyPluginEdits);
    ASSERT_TRUE(apply);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PluginMainWindow& window = openWindow(row.path.string(), true);
        EditorImageView* view = window.workspace()->imageView();
        EXPECT_TRUE(waitFor([&] { return !view->message().isEmpty(); }, 300000));
        EXPECT_EQ(view->message().toStdString(), row.message);
        EXPECT_FALSE(apply->isEnabled());
        if (row.tiles) {
            // The tiles give up waiting for a picture that will not come.
            EXPECT_TRUE(waitFor(
                [&] {
                    const auto tiles = window.findChildren<DeferredImage*>();
                    return !tiles.empty() &&
                           std::none_of(tiles.begin(), tiles.end(), [](DeferredImage* tile) {
                               return tile->statusText() == "Loading";
                           });
                },
                5000));
        }
    }

    // A file that opens afterwards clears the message and can be applied.
    PluginMainWindow& window = openWindow();
    EXPECT_TRUE(waitFor([&] { return apply->isEnabled(); }, 300000));
    EXPECT_TRUE(window.workspace()->imageView()->message().isEmpty());
}

} // namespace

const auto* const kRunFolder = ::testing::AddGlobalTestEnvironment(new RunFolder);
