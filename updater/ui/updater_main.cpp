#include "updater/ui/updater_main.h"

#include "updater/app/command_line.h"
#include "updater/app/container_provider.h"
#include "updater/app/fetcher_state.h"
#include "updater/ui/application.h"
#include "updater/ui/fetcher_widget.h"

#include <QMessageBox>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace morvanta::updater {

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
    if (!line.root_path.empty()) {
        setenv("MORVANTA_PROFILES_ROOT", line.root_path.c_str(), 1);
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

    platform::fetcher::state& state = platform::fetcher::state::instance();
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

    window->show();
    const int status = QApplication::exec();
    // The downloads and the worker end before the window and the application go.
    state.stop();
    window.reset();
    return status;
}

} // namespace morvanta::updater
