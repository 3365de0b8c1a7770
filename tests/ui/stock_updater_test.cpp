// The profile updater launch with stand-in programs: the arguments it passes, the one completion
// after the program ends (also when it cannot start), the window painting meanwhile, and the
// missing-program message.
#include "test_application.h"
#include "ui/base_dialog.h"
#include "ui/dialogs.h"
#include "ui/stock_updater_launch.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StockUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        root = fs::temp_directory_path() /
               ("morvanta-updater-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A program that writes its arguments one per line and then sleeps.
    std::string stub(const char* sleep, int exitCode = 0) {
        const fs::path path = root / "StockUpdater";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '"
                            << (root / "args.txt").string() << "'\nsleep " << sleep << "\nexit "
                            << exitCode << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string recordedArguments() const {
        std::ifstream in(root / "args.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the launch and lets the posted completion arrive.
    int launch(const std::string& path, QWidget* window, QObject* context) {
        int finished = 0;
        runStockUpdater(path, "com.morvanta.desk.v1", window, context, [&] { ++finished; });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return finished;
    }

    fs::path root;
};

TEST_F(StockUpdaterTest, PassesTheArgumentsAndFinishesOnceWhileTheWindowPaints) {
    QWidget window;
    window.show();
    int ticks = 0;
    bool disabledMeanwhile = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        disabledMeanwhile = disabledMeanwhile || !window.isEnabled();
    });
    timer.start(20);
    EXPECT_EQ(launch(stub("0.4"), &window, &window), 1);
    EXPECT_EQ(recordedArguments(),
              "-c\ncom.morvanta.desk.v1\n-l\nMorvanta Film Ps/Lr\n-t\nMorvanta Film Ps/Lr\n-p\n");
    EXPECT_GT(ticks, 5); // the event loop ran during the wait
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(StockUpdaterTest, AFailedUpdaterOrStartStillReloadsOnce) {
    QWidget window;
    std::vector<QString> shown;
    setDialogAnswerer([&](BaseDialog& dialog) {
        shown.push_back(dialog.findChild<QLabel*>()->text());
        return true;
    });
    EXPECT_EQ(launch(stub("0", 3), &window, &window), 1);
    // An updater that ended with a failure is told, not taken for success.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith("Not every profile could be updated (the updater ended with "
                                    "status 3)."))
        << shown[0].toStdString();
    EXPECT_EQ(launch(stub("0", 0), &window, &window), 1);
    EXPECT_EQ(shown.size(), 1u);
    // A readable file that cannot be executed: the start fails, the completion still comes.
    const fs::path text = root / "not-a-program";
    std::ofstream(text) << "plain text";
    fs::permissions(text, fs::perms::owner_read);
    EXPECT_EQ(launch(text.string(), &window, &window), 1);
    // Without a window to deliver to the completion is dropped.
    EXPECT_EQ(launch(stub("0"), nullptr, nullptr), 0);
    setDialogAnswerer({});
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(StockUpdaterTest, AMissingProgramIsReportedAndNothingRuns) {
    QString shown;
    setDialogAnswerer([&](BaseDialog& dialog) {
        shown = dialog.findChild<QLabel*>()->text();
        return true;
    });
    EXPECT_FALSE(checkHelperExists((root / "absent").string(), "Stock Updater"));
    setDialogAnswerer({});
    EXPECT_EQ(shown, "Stock Updater was not found at the expected location.\n\nPlease reinstall "
                     "the Morvanta plugin.");
    EXPECT_TRUE(checkHelperExists(stub("0"), "Stock Updater"));
}

} // namespace
