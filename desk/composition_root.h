// The program's composition root: the one place that makes the services the libraries below the
// program are handed, and hands them over. GUI thread; made once, by the application, after the
// settings are read and before the plug-in initialises.
#pragma once

#include <memory>

class AppCommandHost;
class AppDeviceManagerHost;
class EditManager;
class EditManagerHost;
class GpuCompileWaiter;
class PreviewDocument;

namespace commands {
class CommandManager;
}
class EditManagerRendererHandler;

class CompositionRoot {
public:
    // Connects, in this order: the effect presets' folder beside the program, the records to the
    // film resources (nothing but this connects them), the log, the device manager's host and
    // build waiter and its warm-up, the colour profile folder and screens, the toast presenter;
    // then makes the edit manager over the pipeline's host (its renderers handed their news'
    // handler) and connects the previews' document, makes the command registry over its host and
    // connects the processing prompts and the render error listener.
    CompositionRoot();
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // The program's one edit manager and command registry, for the application, the windows and
    // start-up, which are handed them.
    EditManager& editManager();
    commands::CommandManager& commandRegistry();

private:
    // The libraries keep shared references: these stay connected for the whole process.
    std::shared_ptr<AppDeviceManagerHost> m_deviceHost;
    std::shared_ptr<GpuCompileWaiter> m_buildWaiter;
    std::unique_ptr<EditManager> m_edits;
    std::shared_ptr<EditManagerRendererHandler> m_rendererHandler;
    std::shared_ptr<EditManagerHost> m_editHost;
    std::shared_ptr<PreviewDocument> m_previewDocument;
    std::shared_ptr<AppCommandHost> m_commandHost;
    std::unique_ptr<commands::CommandManager> m_commands;
};
