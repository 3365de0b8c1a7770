// The owner of the document being edited: its edit context (path, EditSettings, renderer, undo
// records), every change of the edit, the render level each change sends the renderer back to,
// and the subjects the panels, commands and the view refresh from. GUI thread; only the
// renderer callbacks come from render threads, and they only post.
#pragma once

#include "app/edit_renderer.h"
#include "app/edit_settings.h"
#include "app/undo_history.h"
#include "core/rx/subject.h"
#include "platform/file_replace.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIStateManager;
struct ProcessingGuard;

namespace morvanta::platform {
class CoreAssetsManager;
}

// The display colour under the cursor; invalid off the image.
struct PixelProbe {
    bool valid = false;
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const PixelProbe&) const = default;
};

struct EditContext {
    std::string path;
    // The file as it was opened; Apply tells when it was changed, replaced or removed since.
    std::optional<morvanta::utils::FileIdentity> opened;
    EditSettings settings;
    std::shared_ptr<EditRenderer> renderer; // set once the image is opened
    UndoRecordList history;
};

class EditManager : public QObject, public UndoHost {
    Q_OBJECT

public:
    // Over the given stores; the program's composition root makes the editor's one. Shut-down
    // raises `guard`'s flag, which the renders, previews and scope builds it started watch. The
    // states it opens are bound over `films`, which must outlive it.
    EditManager(UIStateManager& ui, UndoHistory& history, std::shared_ptr<EditManagerHost> host,
                ProcessingGuard& guard, const morvanta::platform::CoreAssetsManager& films);
    ~EditManager() override;
    EditManager(const EditManager&) = delete;
    EditManager& operator=(const EditManager&) = delete;

    void setHost(std::shared_ptr<EditManagerHost> host);

    bool has_current_context() const;
    EditContext* current_context_opt();
    EditSettings* current_edit_settings();
    // Unchecked: callers test has_current_context first.
    EditContext& current_context();
    int current_index() const { return m_currentIndex; }

    void init_plugin_edit(const std::string& path);
    std::optional<morvanta::State> load_last_state();

    void fire_EditSettings(bool notify);
    void fire_render_state(bool notify, bool skipToolRefresh);

    void set_Input(const morvanta::states::Input& input, bool notify, bool skipToolRefresh);
    void set_FilmProfile(const morvanta::states::FilmProfile& film, bool notify,
                         bool skipToolRefresh);
    void set_Developer(const morvanta::states::Developer& developer, bool notify,
                       bool skipToolRefresh);
    void set_FilmCompression(const morvanta::states::FilmCompression& compression, bool notify,
                             bool skipToolRefresh);
    void set_Expand(const morvanta::states::Expand& expand, bool notify, bool skipToolRefresh);
    void set_Print(const morvanta::states::Print& print, bool notify, bool skipToolRefresh);
    void set_ColorHead(const morvanta::states::ColorHead& head,
                       const morvanta::states::SplitToning& toning, bool notify,
                       bool skipToolRefresh);
    void set_Grain(const morvanta::states::Grain& grain, bool notify, bool skipToolRefresh);
    void set_Halation(const morvanta::states::Halation& halation, bool notify,
                      bool skipToolRefresh);
    void set_Bloom(const morvanta::states::Bloom& bloom, bool notify, bool skipToolRefresh);
    void set_FilmDamage(const morvanta::states::FilmDamage& damage, bool notify,
                        bool skipToolRefresh);
    void set_Overscan(const morvanta::states::Overscan& overscan, bool notify,
                      bool skipToolRefresh);
    void set_Vignette(const morvanta::states::Vignette& vignette, bool notify,
                      bool skipToolRefresh);
    void set_Output(const morvanta::states::Output& output, bool notify, bool skipToolRefresh);
    void set_State(const morvanta::State& state, bool notify, bool skipToolRefresh);
    void set_InputColorProfile(const SourceSettings& source, bool notify, bool skipToolRefresh);
    // Replaces everything, the flags and the level included (the caller prepares them).
    void set_edit_settings(const EditSettings& settings, bool notify, bool skipToolRefresh);

    // A preset's state, with the locked records (source, film damage, overscan) kept.
    void apply_preset(const morvanta::State& presetState);

    // From render threads: each posts to the GUI thread, where results of a renderer that is no
    // longer the current one are dropped.
    void handle_RendererGotSource_JustCropped(std::weak_ptr<EditRenderer> renderer);
    void handle_RendererGotViewported_DisplayICC(std::weak_ptr<EditRenderer> renderer);
    void handle_RendererGotViewportedRendered_DisplayICC(std::weak_ptr<EditRenderer> renderer);
    void handle_RendererGotFullframeSourceImage(std::weak_ptr<EditRenderer> renderer);
    void handle_RendererGotFullframeRenderedImage(std::weak_ptr<EditRenderer> renderer);
    // From a render thread: the renderer's file gave no picture, for the reason in `message`.
    void handle_RendererLoadFailed(std::weak_ptr<EditRenderer> renderer, std::string message);
    // The file being opened gave no picture: the message is kept and published, Apply and the
    // preset previews wait for nothing. GUI thread.
    void report_open_failure(const std::string& message);
    // Why the file opened last gave no picture; empty while it loads and once it has loaded.
    const std::string& open_error() const { return m_openError; }

    void refresh_preset_thumbnails();
    // Stops every renderer and waits up to 5 s for them.
    void release_all_renderers();
    // Renderers whose step was still under way when shut-down gave up waiting; they are kept,
    // and the process's exit waits for them before it destroys the statics made until then.
    int unfinished_renderers() const { return static_cast<int>(m_unfinished.size()); }
    // The end of the event loop: no new work, renderers stopped, background workers told to stop
    // at their next step; all of them together are given 5 s.
    void shutdown();

    void emitPixelProbe(const PixelProbe& probe);

    morvanta::rx::Observable<EditSettings> settingsObservable() const;
    morvanta::rx::Observable<int> loadStartedObservable() const;
    morvanta::rx::Observable<int> sourceReadyObservable() const;
    morvanta::rx::Observable<int> viewportSourceReadyObservable() const;
    morvanta::rx::Observable<int> viewportRenderedReadyObservable() const;
    morvanta::rx::Observable<int> fullframeSourceReadyObservable() const;
    morvanta::rx::Observable<int> fullframeRenderedReadyObservable() const;
    morvanta::rx::Observable<PixelProbe> pixelProbeObservable() const;
    morvanta::rx::Observable<std::string> openFailedObservable() const;

    // UndoHost
    UndoRecordList* currentRecordList() override;
    void restore(const EditSettings& settings) override;

private:
    using IndexSubject = morvanta::rx::PublishSubject<int>;
    void postResult(std::weak_ptr<EditRenderer> renderer, IndexSubject* subject, bool source);
    void release_all_renderers(std::chrono::steady_clock::time_point deadline);

    UIStateManager& m_ui;
    UndoHistory& m_history;
    ProcessingGuard& m_guard;
    const morvanta::platform::CoreAssetsManager& m_films;
    std::shared_ptr<EditManagerHost> m_host;
    std::vector<EditContext> m_contexts;
    std::vector<std::shared_ptr<EditRenderer>> m_unfinished;
    int m_currentIndex = 0;
    QTimer m_thumbnailTimer;
    morvanta::rx::PublishSubject<EditSettings> m_settings;
    IndexSubject m_loadStarted;
    IndexSubject m_sourceReady;
    IndexSubject m_viewportSourceReady;
    IndexSubject m_viewportRenderedReady;
    IndexSubject m_fullframeSourceReady;
    IndexSubject m_fullframeRenderedReady;
    morvanta::rx::PublishSubject<PixelProbe> m_pixelProbe;
    morvanta::rx::PublishSubject<std::string> m_openFailed;
    std::string m_openError;
};
