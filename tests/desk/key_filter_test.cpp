// The editor's application filter between the keyboard and the commands: keys reach the hotkeys
// through the application's notify as they do in the program, Escape cancels also from a focused
// text field, an open popup keeps Escape, and losing activation forgets held modifiers.
#include "app/ui_state_manager.h"
#include "commands/command_manager.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "platform/data_paths.h"
#include "tests/desk/ended_runs.h"
#include "tests/support/event_loop.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

using morvanta::testing::waitFor;

// A key pressed and released, delivered through the application's filter.
void press(QObject* receiver, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::instance()->notify(receiver, &down);
    QCoreApplication::instance()->notify(receiver, &up);
}

class KeyFilter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path shared = MORVANTA_TEST_DATA_ROOT;
        morvanta::test::removeEndedRuns(shared, "keys-");
        static const fs::path root = shared / ("keys-" + std::to_string(::getpid()));
        fs::create_directories(root);
        setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
        morvanta::platform::initDataPaths();
        static int argc = 1;
        static std::string program = "key_filter_tests";
        static char* argv[] = {program.data(), nullptr};
        // As the program makes it; it stays for the process, as the program's does.
        static MorvantaApp* app = new MorvantaApp(argc, argv);
        s_app = app;
    }

    void SetUp() override {
        window.resize(200, 100);
        s_app->root().uiState().setMainWindow(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // The commands learn their enabled states from the stores' emissions.
        s_app->root().uiState().publishUiState();
    }
    void TearDown() override { s_app->root().uiState().setMainWindow(nullptr); }

    static MorvantaApp* s_app;
    QWidget window;
};

MorvantaApp* KeyFilter::s_app = nullptr;

// Escape is Cancel, the one command enabled without an image: it closes the main window.
TEST_F(KeyFilter, EscapeCancelsAlsoFromAFocusedTextField) {
    auto* edit = new QLineEdit(&window);
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == edit; }));
    press(edit, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
}

TEST_F(KeyFilter, AnOpenPopupKeepsEscape) {
    QMenu menu(&window);
    menu.addAction("One");
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return menu.isVisible(); }));
    press(&menu, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !menu.isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "Escape reached Cancel past the popup";
}

TEST_F(KeyFilter, LosingActivationForgetsHeldModifiers) {
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::instance()->notify(&window, &control);
    ASSERT_FALSE(s_app->root().commandRegistry().pressedModifiers().empty());
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::instance()->notify(QCoreApplication::instance(), &deactivate);
    EXPECT_TRUE(s_app->root().commandRegistry().pressedModifiers().empty());
}

} // namespace
