// The editor window on a real X server (Xvfb), built as the program's entry builds it and opened
// on a picture: every panel of the tools column shows its header with its title, all of them on
// screen once folded, and the window is captured to a PNG. The test runs itself again as a child
// on the server, so that the server outlives the child's connection to it.
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/settings_store.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "desk/workspace_services.h"
#include "pipeline/renderer.h"
#include "tests/desk/demo_data_root.h"
#include "tests/desk/ended_runs.h"
#include "tests/desk/program_end.h"
#include "tests/platform/xvfb_server.h"
#include "tests/support/event_loop.h"
#include "tests/ui/tools/column_titles.h"
#include "ui/combo_box.h"
#include "ui/slider_text_input.h"
#include "ui/tools/film_grain_tool.h"
#include "ui/tools/tool.h"
#include "ui/tools/tools_panel.h"
#include "ui/workspace/plugin_main_window.h"
#include "ui/workspace/plugin_workspace.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvanta::testing::waitFor;

const fs::path kShared = MORVANTA_TEST_DATA_ROOT;
const fs::path kRoot = kShared / ("column-" + std::to_string(::getpid()));
// Set in the child's environment: the child builds the window, the parent runs the server.
constexpr const char* kChild = "MORVANTA_COLUMN_SCREEN_CHILD";

bool isChild() {
    return std::getenv(kChild) != nullptr;
}

// Starts this test again on the server and waits for it; its output joins this one's.
int runChild(const std::string& display) {
    std::vector<std::string> variables = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                          std::string(kChild) + "=1"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.push_back(text);
        }
    }
    std::vector<char*> env;
    for (std::string& text : variables) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
        return -1;
    }
    // A changed program is compiled and warmed up before the picture shows; only a failing run
    // waits this long.
    const auto deadline = std::chrono::steady_clock::now() + 290s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(100ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh data root with the demo container beside the kept GPU program cache, and the picture.
std::string prepareDataRoot() {
    morvanta::test::removeEndedRuns(kShared, "column-");
    morvanta::test::makeDemoDataRoot(kShared, kRoot, MORVANTA_DEMO_DATA_ROOT);
    SettingsStore settings;
    settings.settings().system.enableLog = true;
    settings.saveSettings();
    cv::Mat picture(120, 160, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            picture.at<cv::Vec3b>(y, x) = {static_cast<unsigned char>(x + 40),
                                           static_cast<unsigned char>(y * 2), 120};
        }
    }
    const fs::path path = kRoot / "picture.png";
    cv::imwrite(path.string(), picture);
    return path.string();
}

// The child's application, once made.
MorvantaDocumentApp* g_application = nullptr;

// The child's shut-down, as the end of the program's event loop does it.
class ChildEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (!isChild()) {
            return;
        }
        waitFor([] { return BackgroundWorkers::instance().count() == 0; }, 300000);
        if (g_application) {
            g_application->root().editManager().shutdown();
        }
        std::error_code error;
        fs::remove_all(kRoot, error);
        morvanta::test::endAsTheProgramDoes();
    }
};

// Switches the grain panel to one of its presets, which hides its controls and stores the
// preset's record, and back to "Custom", which shows them and keeps that record.
void switchGrainToAPresetAndBack(ToolsPanel& column, EditManager& edits) {
    FilmGrainTool* grain = nullptr;
    for (Tool* tool : column.panels()) {
        grain = grain ? grain : dynamic_cast<FilmGrainTool*>(tool);
    }
    ASSERT_NE(grain, nullptr);
    if (!grain->isExpanded()) {
        grain->handleHeaderClicked();
    }
    ComboBox* combo = grain->presets().combo();
    ASSERT_GT(combo->count(), 1);
    const auto sliderShown = [grain] {
        for (SliderTextInput* slider : grain->findChildren<SliderTextInput*>()) {
            if (slider->isVisible()) {
                return true;
            }
        }
        return false;
    };
    const auto stored = [&edits] { return edits.current_context().settings.state.grain_options; };
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_FALSE(sliderShown());
    const auto chosen = stored();
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(combo->currentText(), "Custom");
    EXPECT_TRUE(sliderShown());
    EXPECT_EQ(stored(), chosen);
}

// The titles of the panels whose header and title show.
std::vector<std::string> shownTitles(ToolsPanel& column) {
    std::vector<std::string> titles;
    for (Tool* tool : column.panels()) {
        QLabel* title = tool->header()->titleLabel();
        if (tool->header()->isVisible() && title->isVisible()) {
            titles.push_back(title->text().toStdString());
        }
    }
    return titles;
}

TEST(ToolsColumnOnScreen, EveryPanelShowsItsHeaderWithItsTitle) {
    if (!isChild()) {
        const morvanta::testing::XServer server("1280x900x24");
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        EXPECT_EQ(runChild(server.display()), 0);
        return;
    }
    static std::string program = "tools_column_screen_test";
    static std::string picture = prepareDataRoot();
    static int argc = 2;
    static char* argv[] = {program.data(), picture.data(), nullptr};
    // Made once and kept, as the program keeps it until its end.
    static auto* application = new MorvantaDocumentApp(argc, argv);
    g_application = application;
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    EditManager& edits = application->root().editManager();
    DeskWorkspaceServices services(application->root());
    PluginMainWindow window;
    window.setPendingFile(application->pendingPath());
    window.buildContent(services.services());
    window.resize(1280, 900);
    window.show();
    window.loadPendingFile();
    ASSERT_TRUE(waitFor(
        [&] {
            return edits.has_current_context() &&
                   !static_cast<Renderer&>(*edits.current_context().renderer)
                        .getViewportRenderedImage()
                        .isNull();
        },
        180000));

    ToolsPanel& column = *window.workspace()->toolsPanel();
    switchGrainToAPresetAndBack(column, edits);
    std::vector<std::string> titles = shownTitles(column);
    EXPECT_EQ(titles.size(), column.panels().size());
    EXPECT_TRUE(morvanta::test::inColumnOrder(titles)) << ::testing::PrintToString(titles);

    // Folded, the whole column fits the window: every header lies in the column's view.
    for (Tool* tool : column.panels()) {
        if (tool->isExpanded()) {
            tool->handleHeaderClicked();
        }
    }
    const auto inView = [](Tool* tool) { return !tool->header()->visibleRegion().isEmpty(); };
    // The column lays itself out again on the event loop.
    waitFor([&] { return std::all_of(column.panels().begin(), column.panels().end(), inView); });
    for (Tool* tool : column.panels()) {
        EXPECT_TRUE(inView(tool)) << tool->header()->titleLabel()->text().toStdString();
    }
    const fs::path shot = fs::path(MORVANTA_SCREENSHOT_DIR) / "tools_column.png";
    fs::create_directories(shot.parent_path());
    waitFor([] { return false; }, 500); // the first paint of the folded column
    EXPECT_TRUE(
        window.screen()->grabWindow(window.winId()).save(QString::fromStdString(shot.string())));
    EXPECT_GT(fs::file_size(shot), 0u);

    window.hide();
    EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(300000));
}

} // namespace

const auto* const kChildEnd = ::testing::AddGlobalTestEnvironment(new ChildEnd);
