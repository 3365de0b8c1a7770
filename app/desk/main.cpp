// The editor's entry: started by the photo manager with the image's path as the only argument.
#include "app/desk/morvanta_app.h"
#include "app/desk/pending_file_loader.h"
#include "app/desk/startup.h"
#include "app/ui_state_manager.h"
#include "app/version.h"

#include <QMainWindow>
#include <QShowEvent>

namespace {

// TODO(main window): the editor's PluginMainWindow with its workspace takes this window's place
// once it is on main; until then the window only opens the pending file.
class DocumentWindow final : public QMainWindow {
public:
    explicit DocumentWindow(PendingFileLoader& loader)
        : m_loader(loader) {
        setWindowTitle(QString::fromStdString(std::string(appTitle) + " - " + appVersionString()));
        resize(1200, 800);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMainWindow::showEvent(event);
        UIStateManager::instance().publishUiState();
        m_loader.start();
    }

private:
    PendingFileLoader& m_loader;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 0;
    }
    int status = 0;
    {
        MorvantaDocumentApp app(argc, argv);
        loadApplicationFonts();
        PendingFileLoader loader;
        loader.setPendingFile(app.pendingPath());
        app.setPendingFileLoader(&loader);
        DocumentWindow window(loader);
        UIStateManager::instance().setMainWindow(&window);
        window.show();
        status = app.exec();
        app.setPendingFileLoader(nullptr);
    }
    return status;
}
