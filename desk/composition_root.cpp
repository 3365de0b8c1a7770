#include "desk/composition_root.h"

#include "app/app_device_manager_host.h"
#include "app/edit_manager.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "app/update_check_service.h"
#include "commands/command_ids.h"
#include "commands/command_manager.h"
#include "core/rx/hand_over.h"
#include "core/states/profile_list_repository.h"
#include "desk/app_command_host.h"
#include "desk/startup.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_loader.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/preset_preview_renderer.h"
#include "pipeline/render_graph.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "platform/program_directory.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/presets_manager.h"
#include "ui/dialogs.h"
#include "ui/gpu_compile_waiter.h"
#include "ui/notification.h"

#include <QApplication>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <utility>

// The renderer's news, passed on with a weak reference: a renderer being destroyed has none.
// Detached when the root goes: a renderer kept until the process exits may still report.
class EditManagerRendererHandler final : public RendererHandler {
public:
    explicit EditManagerRendererHandler(EditManager& edits)
        : m_edits(&edits) {}

    void detach() { m_edits.store(nullptr); }

    void handle_RendererGotSource_JustCropped(Renderer* r) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererGotSource_JustCropped(r->weak_from_this());
        }
    }
    void handle_RendererGotViewported_DisplayICC(Renderer* r) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererGotViewported_DisplayICC(r->weak_from_this());
        }
    }
    void handle_RendererGotViewportedRendered_DisplayICC(Renderer* r) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererGotViewportedRendered_DisplayICC(r->weak_from_this());
        }
    }
    void handle_RendererGotFullframeSourceImage(Renderer* r) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererGotFullframeSourceImage(r->weak_from_this());
        }
    }
    void handle_RendererGotFullframeRenderedImage(Renderer* r) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererGotFullframeRenderedImage(r->weak_from_this());
        }
    }
    void handle_RendererLoadFailed(Renderer* r, const std::string& message) override {
        if (EditManager* edits = m_edits.load()) {
            edits->handle_RendererLoadFailed(r->weak_from_this(), message);
        }
    }

private:
    std::atomic<EditManager*> m_edits;
};

namespace {

// The pipeline side of the edit manager: its renderers tell it their news through `handler` and
// capture the window and settings of `ui`.
class PipelineEditHost final : public EditManagerHost {
public:
    PipelineEditHost(std::shared_ptr<RendererHandler> handler, PresetPreviewRenderer& previews,
                     IccProfileManager& profiles, UIStateManager& ui,
                     std::shared_ptr<ProcessingGuard> guard,
                     std::shared_ptr<const morvanta::platform::CoreAssetsManager> films,
                     const morvanta::PresetCatalog& presetCatalog)
        : m_handler(std::move(handler))
        , m_previews(previews)
        , m_profiles(profiles)
        , m_ui(ui)
        , m_guard(std::move(guard))
        , m_films(std::move(films))
        , m_presetCatalog(presetCatalog) {}

    std::shared_ptr<EditRenderer> createRenderer(const std::string& path,
                                                 const EditSettings& settings,
                                                 bool sixteenBit) override {
        // Started as the photo opens, the gate picture's decode and the film profiles' load
        // overlap the photo's read and the program's load instead of the first render.
        morvanta::processor::start_gate_decode(settings.state);
        morvanta::processor::start_profile_loads(settings.state, *m_films);
        // The loader's file kinds are numbered one below the renderer's.
        int kind = 0;
        switch (fileKind(path, settings.rawProcessor)) {
        case 0:
            kind = 1;
            break;
        case 1:
            kind = 2;
            break;
        case 2:
            kind = 3;
            break;
        default:
            kind = 0;
            break;
        }
        return std::make_shared<Renderer>(makeLoader(path, nullptr, sixteenBit, m_profiles), path,
                                          kind, m_handler, m_profiles, m_guard, m_films,
                                          [&profiles = m_profiles, &ui = m_ui, films = m_films] {
                                              return captureRenderSnapshot(profiles, ui, *films);
                                          });
    }
    std::optional<morvanta::State> loadLastState() override {
        return morvanta::load_last_state(m_presetCatalog);
    }
    bool sendThumbnailSource(EditRenderer& renderer) override {
        const cv::Mat thumbnail = static_cast<Renderer&>(renderer).getThumbnailSource();
        if (thumbnail.empty()) {
            return false;
        }
        m_previews.setSource(thumbnail);
        return true;
    }

private:
    const std::shared_ptr<RendererHandler> m_handler;
    PresetPreviewRenderer& m_previews;
    IccProfileManager& m_profiles;
    UIStateManager& m_ui;
    const std::shared_ptr<ProcessingGuard> m_guard;
    const std::shared_ptr<const morvanta::platform::CoreAssetsManager> m_films;
    const morvanta::PresetCatalog& m_presetCatalog;
};

// The previews' view of the document.
class EditManagerPreviewDocument final : public PreviewDocument {
public:
    explicit EditManagerPreviewDocument(EditManager& edits)
        : m_edits(edits) {}

    bool has_current_context() const override { return m_edits.has_current_context(); }
    std::optional<EditSettings> current_edit_settings() const override {
        const EditSettings* settings = m_edits.current_edit_settings();
        return settings ? std::optional<EditSettings>(*settings) : std::nullopt;
    }
    bool load_failed() const override { return !m_edits.open_error().empty(); }

private:
    EditManager& m_edits;
};

} // namespace

CompositionRoot::CompositionRoot(UIStateManager& ui)
    : m_ui(ui) {
    morvanta::states::set_application_dir(morvanta::platform::program_directory());
    morvanta::install_film_resources();
    Logger::instance();
    m_films = std::make_shared<morvanta::platform::CoreAssetsManager>(
        morvanta::platform::userContainerId);
    m_guard = std::make_shared<ProcessingGuard>(m_films);
    m_presetCatalog = std::make_unique<morvanta::CoreAssetsPresetCatalog>(*m_films);
    m_deviceHost = std::make_shared<AppDeviceManagerHost>(m_ui.settings());
    m_buildWaiter = std::make_shared<GpuCompileWaiter>();
    morvanta::DeviceManager::install(
        {m_deviceHost, m_buildWaiter, morvanta::processor::programWarmUp(m_films)});
    m_profiles = std::make_unique<IccProfileManager>(displayProfileHost(m_ui));
    m_ui.setDisplayProfileReloader(
        [profiles = m_profiles.get()] { profiles->reloadDisplayProfiles(); });
    m_ui.setNotificationPresenter(&Notification::present);
    // The settings are read before the root is made.
    const SystemSettings& system = m_ui.settings().settings().system;
    m_history = std::make_unique<UndoHistory>();
    m_history->configure(system.undoSaveIntervalMs, system.undoMaxHistorySize, system.undoEnabled);
    // Its first state binds the film resources and the catalogue: made after they are connected.
    m_edits = std::make_unique<EditManager>(m_ui, *m_history, nullptr, *m_guard, *m_films);
    // Reads its folders on first use, after start-up has moved them where they belong.
    m_presets = std::make_unique<PresetsManager>(m_ui, *m_presetCatalog);
    m_previews = std::make_unique<PresetPreviewRenderer>(
        *m_presets, *m_profiles, m_guard, m_films,
        std::make_shared<EditManagerPreviewDocument>(*m_edits));
    m_rendererHandler = std::make_shared<EditManagerRendererHandler>(*m_edits);
    m_editHost = std::make_shared<PipelineEditHost>(m_rendererHandler, *m_previews, *m_profiles,
                                                    m_ui, m_guard, m_films, *m_presetCatalog);
    m_edits->setHost(m_editHost);
    m_updates =
        std::make_unique<UpdateCheckService>(m_ui.settings(), UpdateCheckService::editorConfig());
    m_commandHost = std::make_shared<AppCommandHost>(m_ui, *m_edits, *m_history, *m_presets,
                                                     *m_updates, *m_profiles, *m_guard, *m_films);
    // Made now, so that it follows the stores' first emissions: the enabled states that hotkeys
    // test are set by them.
    m_commands = std::make_unique<commands::CommandManager>(m_commandHost);
    m_guard->setPrompts(
        {[](const std::string& text) { showErrorMessage(QString::fromStdString(text)); },
         [] { return askFilmProfilesUpdate(); },
         [this] { m_commands->execute(ck::global::ShowUpdateProfiles); }});
    // A render that fails says so on screen; renders run on their own threads.
    m_guard->setErrorListener([ui = &m_ui](const std::string& text) {
        morvanta::rx::post_queued(qApp, [ui, text] { ui->showNotification(text); });
    });
}

CompositionRoot::~CompositionRoot() {
    // A renderer kept until the process exits may still latch the guard: its prompts reach the
    // commands, and its listener the hub the root was handed, neither of which outlives the root.
    m_guard->setPrompts({});
    m_guard->setErrorListener({});
    // A program load started at this root's start-up ends with it, not at the process's exit.
    morvanta::DeviceManager::instance().waitForProgramLoad();
    morvanta::processor::finish_profile_loads();
    // The host reads the store the root was handed; the warm-up, the catalogue it shares.
    morvanta::DeviceManager::install(
        {nullptr, m_buildWaiter, morvanta::processor::programWarmUp(m_films)});
    m_ui.setDisplayProfileReloader({});
    m_rendererHandler->detach();
}

UIStateManager& CompositionRoot::uiState() {
    return m_ui;
}

ProcessingGuard& CompositionRoot::processingGuard() {
    return *m_guard;
}

morvanta::platform::CoreAssetsManager& CompositionRoot::catalogue() {
    return *m_films;
}

SettingsStore& CompositionRoot::settings() {
    return m_ui.settings();
}

IccProfileManager& CompositionRoot::iccProfiles() {
    return *m_profiles;
}

EditManager& CompositionRoot::editManager() {
    return *m_edits;
}

PresetsManager& CompositionRoot::presets() {
    return *m_presets;
}

UndoHistory& CompositionRoot::undoHistory() {
    return *m_history;
}

PresetPreviewRenderer& CompositionRoot::previews() {
    return *m_previews;
}

UpdateCheckService& CompositionRoot::updates() {
    return *m_updates;
}

commands::CommandManager& CompositionRoot::commandRegistry() {
    return *m_commands;
}
