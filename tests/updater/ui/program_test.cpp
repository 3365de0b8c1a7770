// The program in-process: the box shown without arguments, usage errors that end it before any
// window, and a run against the local profile service that ends in a failure.
#include "tools/profile_service/profile_service.h"
#include "updater/ui/fetcher_widget.h"
#include "updater/ui/updater_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// A run in which one film cannot be fetched: the window is answered as a user would (each box,
// then OK once it enables), the status is 1 for the editor to tell, and the log in the data
// folder's logs names the film but holds no signed address or token.
TEST(Program, ARunWithAFailureExits1AndLogsItWithoutSecrets) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("updater-program-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path catalogue = root / "catalogue";
    ASSERT_EQ(
        std::system(("'" MORVANTA_MAKE_PROFILE_CATALOGUE "' '" + catalogue.string() + "'").c_str()),
        0);
    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = catalogue.string();
    morvanta::tools::ProfileService service(options);
    service.set_fault("/files/local-film-100.mlut", {});
    service.start();
    service.write_authority((root / "ca.pem").string());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MORVANTA_USER_LOCAL", (root / "data").c_str(), 1);
    setenv("error_string", service.rpc_url().c_str(), 1);
    setenv("MORVANTA_SERVICE_CA_FILE", (root / "ca.pem").c_str(), 1);

    int boxes = 0;
    morvanta::updater::StartupHooks hooks;
    hooks.applicationReady = [&boxes] {
        auto* timer = new QTimer(QApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
                return;
            }
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<morvanta::updater::FetcherWidget*>(top);
                if (window != nullptr && window->okButton()->isEnabled()) {
                    window->okButton()->click();
                }
            }
        });
        timer->start(20);
    };
    const int status =
        run({"-c", "com.morvanta.updater.programtest", "-l", "T", "-t", "T", "-p"}, hooks);
    service.stop();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(boxes, 1);

    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
        if (entry.path().filename() == "stock_updater.log") {
            std::ostringstream log;
            log << std::ifstream(entry.path()).rdbuf();
            text = log.str();
        }
    }
    EXPECT_NE(text.find("Local Film 100"), std::string::npos) << text;
    EXPECT_NE(text.find("Run ended with status 1"), std::string::npos) << text;
    // The client's id signs every request; neither it nor an address's signature is logged.
    const auto bodies = service.received_bodies();
    ASSERT_FALSE(bodies.empty());
    const std::string cuid = nlohmann::json::parse(bodies.back())["params"].value("cuid", "");
    ASSERT_FALSE(cuid.empty());
    EXPECT_EQ(text.find(cuid), std::string::npos) << text;
    EXPECT_EQ(text.find("signature="), std::string::npos) << text;
    fs::remove_all(root);
}

} // namespace
