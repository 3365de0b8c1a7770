// The editor's entry: started by the photo manager with the image's path as the only argument.
#include "desk/morvanta_app.h"
#include "desk/start_probe.h"
#include "desk/startup.h"
#include "desk/workspace_services.h"
#include "ui/workspace/plugin_main_window.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 0;
    }
    int status = 0;
    {
        MorvantaDocumentApp app(argc, argv);
        loadApplicationFonts();
        // Declared before the window, which uses it until its last event.
        DeskWorkspaceServices services;
        PluginMainWindow window;
        window.setPendingFile(app.pendingPath());
        window.buildContent(services.services());
        app.setFileOpenHandler([&window](const std::string& path) { window.setPendingFile(path); });
        installStartProbe(&window);
        window.show();
        status = app.exec();
        app.setFileOpenHandler({});
        // A render that outlasted shut-down's wait may still reach the window and the
        // application: the process ends before they are destroyed.
        status = endProgram(status);
    }
    return status;
}
