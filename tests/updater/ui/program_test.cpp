// The program's start-up in-process: the box shown without arguments, and usage errors that
// end it before any window.
#include "updater/ui/updater_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace {

int run(std::vector<std::string> words, const morvanta::updater::StartupHooks& hooks = {}) {
    words.insert(words.begin(), "StockUpdater");
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return morvanta::updater::runStockUpdater(static_cast<int>(words.size()), argv.data(), hooks);
}

TEST(Program, UsageErrorsExit2WithTheUsageAndNoWindow) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"-o"}, {"-f"}, {"--title"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(words), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Usage: StockUpdater"), std::string::npos) << err;
        EXPECT_EQ(QApplication::instance(), nullptr);
    }
}

TEST(Program, WithoutArgumentsItShowsTheBoxAndExits0) {
    QString shown;
    morvanta::updater::StartupHooks hooks;
    hooks.applicationReady = [&shown] {
        auto* timer = new QTimer(QApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->windowTitle() + "|" + box->text();
                box->accept();
            }
        });
        timer->start(20);
    };
    EXPECT_EQ(run({}, hooks), 0);
    EXPECT_EQ(shown, "StockUpdater|Please launch StockUpdater from within the host application");
}

} // namespace
