#include "updater/ui/updater_main.h"

#include "updater/app/command_line.h"
#include "updater/app/container_provider.h"
#include "updater/app/fetcher_state.h"
#include "updater/app/updater_settings.h"
#include "updater/ui/application.h"
#include "updater/ui/fetcher_widget.h"

#include "core/states/log_sink.h"
#include "platform/data_paths.h"

#include <QDateTime>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

namespace morvanta::updater {

namespace {

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signal{0};

void on_signal(int number) {
    g_signal = number;
    const char byte = 1;
    // Only what is safe in a handler: the event loop reads the byte and quits.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the run as a close does: the event loop quits, the transfers are
// cancelled and their temporary files removed before the program exits.
std::unique_ptr<QSocketNotifier> quit_on_signals() {
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return notifier;
}

// What the log never holds: an address's query (cuid, signature) and the value of anything
// named a token or a key.
std::string redacted(std::string_view text) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line.replace(QRegularExpression(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)[?#][^\s"')]*)"),
                 "\\1?…");
    line.replace(QRegularExpression(
                     R"(((?:token|key|bearer|authorization)[^\s:=]*"?\s*[:=]?\s*"?)[^\s",}]{8,})",
                     QRegularExpression::CaseInsensitiveOption),
                 "\\1<redacted>");
    return line.toStdString();
}

// The run's log beside the editor's, in the data folder's "morvanta_logs".
void log_to_data_folder() {
    const std::filesystem::path folder =
        std::filesystem::path(platform::dataRootPath()) / "morvanta_logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto file = std::make_shared<std::ofstream>(folder / "stock_updater.log", std::ios::app);
    if (!*file) {
        return;
    }
    auto lock = std::make_shared<std::mutex>();
    set_log_sink([file, lock](LogLevel level, std::string_view tag, std::string_view text) {
        const std::string stamp =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString();
        const std::lock_guard guard(*lock);
        *file << stamp << ' ' << log_level_name(level) << ' ' << tag << ' ' << redacted(text)
              << '\n';
        file->flush();
    });
}

} // namespace

int runStockUpdater(int argc, char** argv, const StartupHooks& hooks) {
    const std::optional<CommandLine> parsed = parse_command_line(argc, argv);
    if (!parsed) {
        std::cerr << usage_text(argc > 0 ? argv[0] : "StockUpdater");
        return 2;
    }
    CommandLine line = *parsed;
    if (line.title.empty()) {
        line.title = line.licence_name;
    }
    const std::string title = window_title(line);
    // The root path names the data root the container lives under; set before any thread runs.
    // Without one, profiles go to the user's data folder: an editor reading a build's demo
    // profiles passes their root on, and the update must not write into the build.
    if (!line.root_path.empty()) {
        setenv("MORVANTA_PROFILES_ROOT", line.root_path.c_str(), 1);
    } else {
        unsetenv("MORVANTA_PROFILES_ROOT");
    }

    Application application(argc, argv, QString::fromStdString(title),
                            QString::fromStdString(line.licence_name));
    if (hooks.applicationReady) {
        hooks.applicationReady();
    }
    if (QCoreApplication::arguments().size() <= 1) {
        QMessageBox box(QMessageBox::Warning, "StockUpdater",
                        "Please launch StockUpdater from within the host application",
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }

    log_to_data_folder();
    log_line(LogLevel::info, "[StockUpdater]", "Run for container " + line.container_id);
    // The run's state, with this installation's settings and the environment set above; the
    // window and the provider are handed it and go before it.
    platform::fetcher::state state(service_settings());
    // Every failure the window tells is in the log too.
    rx::Disposable logged = state.error.subscribe([](const auto& record) {
        log_line(LogLevel::error, "[StockUpdater]",
                 (record.title.empty() ? std::string() : record.title + ": ") +
                     record.error.message());
    });
    const auto mask = static_cast<fetcher_mask_mode>(line.mask);
    auto window =
        std::make_unique<FetcherWidget>(line.container_id, line.licence_name, mask, state);
    window->setWindowTitle(QString::fromStdString(title));
    window->setWindowIconText(QString::fromStdString(title));
    window->setFixedSize(window_width(), window_height(line));

    ContainerProvider provider;
    state.run(mask, provider.containers());
    if (const Error failure = provider.start(
            {line.container_id, line.licence_name, line.root_path, line.sign_with_user_id});
        failure.code) {
        state.report_error({"", failure});
    }

    const std::unique_ptr<QSocketNotifier> on_signals = quit_on_signals();
    window->show();
    int status = QApplication::exec();
    // The downloads and the worker end before the window and the application go.
    state.stop();
    window.reset();
    if (const int signalled = g_signal.load(); signalled != 0) {
        status = 128 + signalled;
    }
    log_line(LogLevel::info, "[StockUpdater]", "Run ended with status " + std::to_string(status));
    logged.dispose();
    set_log_sink({});
    return status;
}

} // namespace morvanta::updater
