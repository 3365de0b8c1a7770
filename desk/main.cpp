// The editor's entry: started by the photo manager with the image's path as the only argument.
// `--prepare-gpu-program` instead builds the GPU program into the user's cache for this machine
// (nothing when it is there already) and exits, so that the first start finds it: ./run.sh does.
#include "app/logger.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "desk/start_probe.h"
#include "desk/startup.h"
#include "desk/workspace_services.h"
#include "gpu/framework/build_progress.h"
#include "gpu/framework/device_manager.h"
#include "ui/workspace/plugin_main_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The wait of a build for a terminal: how far the parts have come, as the editor's box says it.
class TerminalBuildWaiter final : public morvanta::DeviceManagerBuildWaiter {
public:
    bool canWait() const override { return true; }
    morvanta::Error buildWhileWaiting(
        std::function<morvanta::Error(const morvanta::BuildProgressReport&)> build) override {
        const auto started = std::chrono::steady_clock::now();
        morvanta::LatestBuildProgress progress;
        std::future<morvanta::Error> result =
            std::async(std::launch::async, [&] { return build(progress.report()); });
        std::printf("MorvantaDesk: building the GPU program for this computer, once\n");
        std::fflush(stdout);
        morvanta::BuildProgress shown{-1, -1, false};
        const auto report = [&shown, &progress] {
            const morvanta::BuildProgress now = progress.load();
            if (now.program && now.total > 0 &&
                (now.done != shown.done || now.total != shown.total)) {
                std::printf("MorvantaDesk: GPU program: %d of %d parts\n", now.done, now.total);
                std::fflush(stdout);
                shown = now;
            }
        };
        while (result.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
            report();
        }
        report();
        morvanta::Error error = result.get();
        if (!error.code) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - started);
            std::printf("MorvantaDesk: the GPU program is built (%lld s)\n",
                        static_cast<long long>(seconds.count()));
        }
        return error;
    }
};

// For the device a start would choose: the "device id" setting when it names one, else the best.
// The settings are only read: the editor's first start stores its choice as it always does.
int prepareGpuProgram() {
    // Saved again when it goes, as the editor's store is at exit.
    SettingsStore settings;
    settings.loadSettings();
    Logger::instance().writeSessionHeader(appTitle, appVersionString());
    Logger::instance().log("INFO", "[App]", "Preparing the GPU program");
    morvanta::DeviceManager::install({nullptr, std::make_shared<TerminalBuildWaiter>(), nullptr});
    auto& devices = morvanta::DeviceManager::instance();
    const std::vector<morvanta::DeviceEntry>& listed = devices.listDevices();
    if (listed.empty()) {
        std::fprintf(stderr, "MorvantaDesk: no GPU device to prepare the GPU program for\n");
        return 1;
    }
    const std::string chosen = settings.deviceId();
    const bool known =
        std::any_of(listed.begin(), listed.end(),
                    [&](const morvanta::DeviceEntry& entry) { return entry.name == chosen; });
    const morvanta::Error error = devices.selectDevice(known ? chosen : devices.autoSelectDevice());
    // A cache already there is loaded on a thread of its own, which must end before the
    // process's statics do.
    devices.waitForProgramLoad();
    if (error.code) {
        std::fprintf(stderr, "MorvantaDesk: the GPU program was not prepared: %s\n",
                     error.message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--prepare-gpu-program") {
        return prepareGpuProgram();
    }
    int status = 0;
    {
        MorvantaDocumentApp app(argc, argv);
        loadApplicationFonts();
        // Declared before the window, which uses it until its last event.
        CompositionRoot& root = app.root();
        DeskWorkspaceServices services(root);
        PluginMainWindow window;
        window.setPendingFile(app.pendingPath());
        window.buildContent(services.services());
        app.setFileOpenHandler([&window](const std::string& path) { window.setPendingFile(path); });
        installStartProbe(&window, root.editManager(), root.previews());
        window.show();
        status = app.exec();
        app.setFileOpenHandler({});
        // A render that outlasted shut-down's wait may still reach the window and the
        // application: it is joined before they are destroyed.
        status = endProgram(status);
    }
    return status;
}
