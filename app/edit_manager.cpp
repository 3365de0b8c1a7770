/*
 * Holds the document's edit and turns each announced change into an undo record, at most one
 * renderer request and one published copy of the settings. Setters write into the current context,
 * then go through fire_EditSettings, where the level picks the request. Results return from render
 * threads through postResult, which re-checks on the GUI thread that the sender is still the
 * current renderer before it tells the subjects. Nothing passes until init_plugin_edit has put a
 * renderer into the context. Shut-down stops the renderers under one deadline and hands those
 * still busy to an exit handler.
 */
#include "app/edit_manager.h"

#include "app/background_workers.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/ui_state_manager.h"
#include "core/rx/hand_over.h"
#include "platform/core_assets_manager.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kTag = "[Edit]";
// Counted from the latest source result, because postResult restarts the timer with each one.
constexpr int kThumbnailDelayMs = 200;
// In shutdown this is one budget for the renderers and the background workers together, not for
// each.
constexpr std::chrono::milliseconds kDrainLimit{5000};

// Renderers whose step outlasted a shut-down's wait. Never destroyed: the process's exit waits for
// them before it destroys the statics their steps still read.
struct LeftRenderers {
    std::mutex mutex;
    std::vector<std::shared_ptr<EditRenderer>> renderers;
};

// Made with new and never deleted, so no static destructor drops the last reference to a renderer
// whose step still runs.
LeftRenderers& leftRenderers() {
    static auto* left = new LeftRenderers;
    return *left;
}

// Works on a copy of the list, so the mutex is not held during waits that can be long. There is no
// overall limit: the process's exit blocks until each renderer is idle.
void waitForLeftRenderers() {
    std::vector<std::shared_ptr<EditRenderer>> renderers;
    {
        const std::lock_guard lock(leftRenderers().mutex);
        renderers = leftRenderers().renderers;
    }
    // Stopped already: each ends after the step it is in.
    for (const auto& renderer : renderers) {
        // A false return means only that this second ran out, so the same renderer is asked again.
        while (!renderer->waitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
        }
    }
}

// Exit handlers run before the destructors of the statics made before them, so the wait is
// registered again at each shut-down that leaves a renderer: after every static made so far.
void keepUntilExit(std::vector<std::shared_ptr<EditRenderer>> renderers) {
    if (renderers.empty()) {
        return;
    }
    {
        const std::lock_guard lock(leftRenderers().mutex);
        auto& left = leftRenderers().renderers;
        // Appended, not assigned: renderers left by an earlier release must stay held too.
        left.insert(left.end(), renderers.begin(), renderers.end());
    }
    // Handlers run in reverse order of registration. If several were registered, the first to run
    // does the waiting and the later ones find the renderers idle.
    std::atexit(waitForLeftRenderers);
}

} // namespace

// Makes the one context the manager works with, at index 0 and without a renderer, so
// has_current_context stays false and the setters do nothing until a file is opened. `ui`,
// `history`, `guard` and `films` are kept by reference and must outlive the manager.
EditManager::EditManager(UIStateManager& ui, UndoHistory& history,
                         std::shared_ptr<EditManagerHost> host, ProcessingGuard& guard,
                         const morvanta::platform::CoreAssetsManager& films)
    : m_ui(ui)
    , m_history(history)
    , m_guard(guard)
    , m_films(films)
    , m_host(std::move(host)) {
    EditContext context;
    morvanta::make_default_state(context.settings.state, m_films);
    m_contexts.push_back(std::move(context));
    m_thumbnailTimer.setSingleShot(true);
    connect(&m_thumbnailTimer, &QTimer::timeout, this, &EditManager::refresh_preset_thumbnails);
    // Connected only if the application object exists by now; otherwise shutdown runs only when it
    // is called directly.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &EditManager::shutdown);
    }
    m_history.setHost(this);
}

EditManager::~EditManager() {
    // The history holds a plain pointer to this object and must lose it before the contexts with
    // their undo records go.
    m_history.setHost(nullptr);
    // Renderer threads post to this object; none may outlive it.
    m_contexts.clear();
}

// Affects later calls only; a renderer made by the previous host stays in its context.
void EditManager::setHost(std::shared_ptr<EditManagerHost> host) {
    m_host = std::move(host);
}

// Tests the index before the cast, since -1, the value after a release, would become a huge
// unsigned number. A context whose renderer was never created counts as none.
bool EditManager::has_current_context() const {
    return m_currentIndex >= 0 && m_currentIndex < static_cast<int>(m_contexts.size()) &&
           m_contexts[static_cast<std::size_t>(m_currentIndex)].renderer != nullptr;
}

EditContext* EditManager::current_context_opt() {
    return has_current_context() ? &current_context() : nullptr;
}

EditSettings* EditManager::current_edit_settings() {
    return has_current_context() ? &current_context().settings : nullptr;
}

EditContext& EditManager::current_context() {
    return m_contexts[static_cast<std::size_t>(m_currentIndex)];
}

std::optional<morvanta::State> EditManager::load_last_state() {
    return m_host ? m_host->loadLastState() : std::nullopt;
}

// Reuses the existing context: path and file identity first, then the state, then a renderer made
// from these settings, and last the load request and the announcements.
void EditManager::init_plugin_edit(const std::string& path) {
    Logger::instance().log("INFO", kTag, "Plugin edit init (file):", path);
    // Tests the index itself, not has_current_context, which is still false here on a first open
    // because the renderer is made further down.
    if (m_currentIndex < 0 || m_currentIndex >= static_cast<int>(m_contexts.size()) || !m_host) {
        // After shut-down released the contexts, or with no pipeline installed, nothing opens.
        Logger::instance().log("*ERROR*", kTag, "No edit context to open:", path);
        return;
    }
    EditContext& context = current_context();
    context.path = path;
    // Taken before the load is requested, so a change to the file while it loads already counts as
    // a change since opening. Without a status the identity stays empty.
    const std::optional<morvanta::utils::FileStatus> status = morvanta::utils::file_status(path);
    context.opened = status ? std::optional(status->identity) : std::nullopt;
    m_openError.clear();
    if (auto last = load_last_state()) {
        context.settings.state = std::move(*last);
        Logger::instance().log("INFO", kTag, "Restored last state into edit context");
    } else {
        // The default state may have been made before the catalogue was loaded.
        m_films.bind_profiles(context.settings.state);
    }
    const bool sixteenBit = !m_ui.settings().settings().system.prefer8BitProcessing;
    // Replaces the renderer of an earlier open; results of that one still queued then fail the
    // comparison in postResult.
    context.renderer = m_host->createRenderer(path, context.settings, sixteenBit);
    if (!context.renderer) {
        Logger::instance().log("*ERROR*", kTag, "Renderer could not be created for:", path);
        return;
    }
    Logger::instance().log("DEBUG", kTag, "Renderer created for:", path);
    // The load is requested before the settings are announced. At level LOAD the call below adds
    // no second request, but it does save an undo record and publish the settings.
    context.renderer->fireLoad(context.settings);
    fire_EditSettings(true);
    m_loadStarted.on_next(m_currentIndex);
}

// Without `notify` nothing is saved, rendered or published. Otherwise the order is undo record,
// renderer request, flag reset, emission.
void EditManager::fire_EditSettings(bool notify) {
    if (!has_current_context() || !notify) {
        return;
    }
    EditContext& context = current_context();
    EditSettings& settings = context.settings;
    // Called while the level and flags still describe this change. Restored edits come through
    // here as well, so the history is also called during an undo.
    m_history.save_state(settings);
    Logger::instance().log("DEVDBG", kTag,
                           "fire_EditSettings: level:", renderLevelName(settings.level));
    EditRenderer& renderer = *context.renderer;
    // A request from a lower level renders again from there with whatever the edit holds then: a
    // reset or an undo changes the look together with the crop.
    if (settings.level >= RAW_PROCESS && settings.level < RENDER_STATE) {
        // Must come before the request below, so that the render it starts finds the new crop and
        // look. RENDER_STATE is left out because fireRenderState carries the state itself. The
        // range test depends on the order of the level enumerators.
        renderer.storeEdit(settings.crop, settings.state);
    }
    // One level gives one request. LOAD ends in the default branch: the edit is saved and
    // published, but nothing renders.
    switch (settings.level) {
    case RAW_PROCESS:
        renderer.fireRawProcess(settings);
        break;
    case CROP:
        renderer.fireCrop(settings.crop);
        break;
    case RASTER_SOURCE:
        renderer.fireRasterSource(settings.source.name);
        break;
    case RENDER_STATE:
        renderer.fireRenderState(settings.state);
        break;
    default:
        break;
    }
    // Reset before the emission: an observer that changes the edit from its handler sets flags
    // of its own, which must not be cleared afterwards. Observers' failures stay in the subject.
    const EditSettings emitted = settings;
    clearEmissionFlags(settings);
    // LOAD is the resting level, so a later call that sets no level of its own does not repeat
    // this render.
    settings.level = LOAD;
    // Observers get the copy with its flags and level intact, even if one of them changes the
    // stored edit meanwhile.
    m_settings.on_next(emitted);
}

// A silent write still reaches the renderer later, because the next announced change sends or
// stores the whole state. For example, set_Grain with `notify` false followed by set_Bloom with
// true renders both.
void EditManager::fire_render_state(bool notify, bool skipToolRefresh) {
    // A silent write leaves the flags alone: they would reach the next emission of another kind.
    if (!has_current_context() || !notify) {
        return;
    }
    EditSettings& settings = current_context().settings;
    settings.skipToolRefresh = skipToolRefresh;
    settings.level = RENDER_STATE;
    fire_EditSettings(notify);
}

// Each setter replaces a whole record, so callers must pass it complete. `member` may be a nested
// path, as with input.developer.
#define MORVANTA_RECORD_SETTER(name, type, member)                                                 \
    void EditManager::name(const type& record, bool notify, bool skipToolRefresh) {                \
        if (!has_current_context()) {                                                              \
            return;                                                                                \
        }                                                                                          \
        current_context().settings.state.member = record;                                          \
        fire_render_state(notify, skipToolRefresh);                                                \
    }

// The developer record lies inside input, so set_Input overwrites what set_Developer stored.
MORVANTA_RECORD_SETTER(set_Input, morvanta::states::Input, input)
MORVANTA_RECORD_SETTER(set_FilmProfile, morvanta::states::FilmProfile, film)
MORVANTA_RECORD_SETTER(set_Developer, morvanta::states::Developer, input.developer)
MORVANTA_RECORD_SETTER(set_FilmCompression, morvanta::states::FilmCompression, film_compression)
MORVANTA_RECORD_SETTER(set_Expand, morvanta::states::Expand, expand)
MORVANTA_RECORD_SETTER(set_Grain, morvanta::states::Grain, grain_options)
MORVANTA_RECORD_SETTER(set_Halation, morvanta::states::Halation, halation_options)
MORVANTA_RECORD_SETTER(set_Bloom, morvanta::states::Bloom, bloom_options)
MORVANTA_RECORD_SETTER(set_FilmDamage, morvanta::states::FilmDamage, film_damage)
MORVANTA_RECORD_SETTER(set_Overscan, morvanta::states::Overscan, overscan)
MORVANTA_RECORD_SETTER(set_Vignette, morvanta::states::Vignette, vignette_options)
MORVANTA_RECORD_SETTER(set_Output, morvanta::states::Output, output)

#undef MORVANTA_RECORD_SETTER

void EditManager::set_State(const morvanta::State& state, bool notify, bool skipToolRefresh) {
    if (!has_current_context()) {
        return;
    }
    // Replaces every record, locked ones included; the locks are applied in apply_preset. Crop and
    // source settings lie outside the state and stay.
    current_context().settings.state = state;
    fire_render_state(notify, skipToolRefresh);
}

void EditManager::set_Print(const morvanta::states::Print& print, bool notify,
                            bool skipToolRefresh) {
    if (!has_current_context()) {
        return;
    }
    // The print tool owns these members only; the rest of the stored record stays.
    morvanta::states::Print& stored = current_context().settings.state.print_options;
    stored.enabled = print.enabled;
    stored.print_media.iso_index = print.print_media.iso_index;
    // Only the id is taken over; the other members of the stored profile keep their values.
    stored.print_media.profile.id = print.print_media.profile.id;
    stored.exposure = print.exposure;
    stored.tonal_contrast.value = print.tonal_contrast.value;
    stored.color_density.value = print.color_density.value;
    stored.saturation.value = print.saturation.value;
    stored.print_film_emulation = print.print_film_emulation;
    fire_render_state(notify, skipToolRefresh);
}

void EditManager::set_ColorHead(const morvanta::states::ColorHead& head,
                                const morvanta::states::SplitToning& toning, bool notify,
                                bool skipToolRefresh) {
    if (!has_current_context()) {
        return;
    }
    // The counterpart of set_Print: both write to the same record but to different members, so
    // neither tool undoes the other's changes.
    morvanta::states::Print& stored = current_context().settings.state.print_options;
    stored.color_head = head;
    stored.toning = toning;
    fire_render_state(notify, skipToolRefresh);
}

void EditManager::set_InputColorProfile(const SourceSettings& source, bool notify,
                                        bool skipToolRefresh) {
    if (!has_current_context()) {
        return;
    }
    EditSettings& settings = current_context().settings;
    settings.source = source;
    settings.skipToolRefresh = skipToolRefresh;
    // The source profile is not part of the state and needs an earlier level than RENDER_STATE,
    // hence the direct call of fire_EditSettings.
    settings.level = RASTER_SOURCE;
    fire_EditSettings(notify);
}

void EditManager::set_edit_settings(const EditSettings& settings, bool notify,
                                    bool skipToolRefresh) {
    if (!has_current_context()) {
        return;
    }
    EditSettings& stored = current_context().settings;
    stored = settings;
    // The argument wins over the flag that came inside `settings`; the level is used as the caller
    // set it.
    stored.skipToolRefresh = skipToolRefresh;
    fire_EditSettings(notify);
}

void EditManager::apply_preset(const morvanta::State& presetState) {
    if (!has_current_context()) {
        return;
    }
    EditSettings& settings = current_context().settings;
    morvanta::State state = presetState;
    const UIState::Editor::Tools& tools = m_ui.settings().settings().ui.editor.tools;
    // A locked record is copied back from the current edit. With only the source locked, input
    // stays as it was while film damage and overscan come from the preset.
    if (tools.sourceLocked) {
        state.input = settings.state.input;
    }
    if (tools.filmDamageLocked) {
        state.film_damage = settings.state.film_damage;
    }
    if (tools.overscanLocked) {
        state.overscan = settings.state.overscan;
    }
    settings.state = std::move(state);
    // Set after the locks are applied, so both are on even when the current film damage was kept.
    settings.state.film_damage.period_jitter = true;
    settings.state.film_damage.freeze = true;
    settings.presetApplied = true;
    settings.skipToolRefresh = false;
    fire_render_state(true, false);
}

// The weak pointer keeps a queued result from prolonging the renderer's life. `subject` points to
// a member of this object, so it is valid whenever the call runs.
void EditManager::postResult(std::weak_ptr<EditRenderer> renderer, IndexSubject* subject,
                             bool source) {
    // Render thread: nothing here but the post. A manager that is gone takes no queued call.
    morvanta::rx::post_queued(this, [this, renderer = std::move(renderer), subject, source] {
        if (!m_ui.mainWindow() || !has_current_context()) {
            return;
        }
        const auto caller = renderer.lock();
        EditContext& context = current_context();
        // Compares identity, not just existence: a replaced renderer may still be held by a view
        // and deliver a late result.
        if (!caller || caller != context.renderer) {
            return;
        }
        if (source) {
            // Done before the emission, so observers of the new source already read the profile
            // the loader chose. Only the name is taken; other edits made meanwhile stay.
            context.settings.source.name = caller->getEditSettings().source.name;
        }
        subject->on_next(m_currentIndex);
        if (source) {
            // Restarting merges close results: sources arriving at 0 and 150 ms give one refresh,
            // at 350 ms.
            m_thumbnailTimer.stop();
            m_thumbnailTimer.start(kThumbnailDelayMs);
        }
    });
}

void EditManager::handle_RendererGotSource_JustCropped(std::weak_ptr<EditRenderer> renderer) {
    postResult(std::move(renderer), &m_sourceReady, true);
}

void EditManager::handle_RendererGotViewported_DisplayICC(std::weak_ptr<EditRenderer> renderer) {
    postResult(std::move(renderer), &m_viewportSourceReady, false);
}

void EditManager::handle_RendererGotViewportedRendered_DisplayICC(
    std::weak_ptr<EditRenderer> renderer) {
    postResult(std::move(renderer), &m_viewportRenderedReady, false);
}

void EditManager::handle_RendererGotFullframeSourceImage(std::weak_ptr<EditRenderer> renderer) {
    postResult(std::move(renderer), &m_fullframeSourceReady, false);
}

void EditManager::handle_RendererGotFullframeRenderedImage(std::weak_ptr<EditRenderer> renderer) {
    postResult(std::move(renderer), &m_fullframeRenderedReady, false);
}

// Unlike postResult this does not ask for a main window, so a failure is recorded even before
// there is one.
void EditManager::handle_RendererLoadFailed(std::weak_ptr<EditRenderer> renderer,
                                            std::string message) {
    morvanta::rx::post_queued(
        this, [this, renderer = std::move(renderer), message = std::move(message)] {
            const auto caller = renderer.lock();
            if (caller && has_current_context() && caller == current_context().renderer) {
                report_open_failure(message);
            }
        });
}

void EditManager::report_open_failure(const std::string& message) {
    Logger::instance().log("*ERROR*", kTag, message);
    // Stored before the emission, so an observer that calls open_error gets this message.
    m_openError = message;
    m_thumbnailTimer.stop();
    m_openFailed.on_next(message);
    // The commands' enabled states and the presets list follow the UI state.
    m_ui.publishUiState();
}

void EditManager::refresh_preset_thumbnails() {
    // A direct call takes the place of a pending timed one, which would otherwise refresh a second
    // time.
    m_thumbnailTimer.stop();
    if (!has_current_context() || !m_host) {
        return;
    }
    if (m_host->sendThumbnailSource(*current_context().renderer)) {
        // The previews show the new source only once the list redraws its tiles.
        m_ui.settings().settings().ui.editor.presetsChanged = true;
        // Published after the flag is set, so that observers see the request to redraw.
        m_ui.publishUiState();
    }
}

void EditManager::release_all_renderers() {
    release_all_renderers(std::chrono::steady_clock::now() + kDrainLimit);
}

void EditManager::release_all_renderers(std::chrono::steady_clock::time_point deadline) {
    m_thumbnailTimer.stop();
    // Views and scopes may still hold a renderer: stop each here, not in its destructor.
    for (EditContext& context : m_contexts) {
        if (context.renderer) {
            context.renderer->stop();
        }
    }
    // Waiting starts only after every renderer was told to stop, so they finish side by side. The
    // deadline is shared: three busy renderers take up to 5 s together, not 15.
    std::vector<std::shared_ptr<EditRenderer>> unfinished;
    for (EditContext& context : m_contexts) {
        if (context.renderer && !context.renderer->waitIdle(deadline)) {
            // Its step under way still uses it: it is never freed, and the program's end
            // leaves the device objects alone for it.
            unfinished.push_back(context.renderer);
        }
    }
    // Copied here first, because the next line moves the list away.
    m_unfinished.insert(m_unfinished.end(), unfinished.begin(), unfinished.end());
    keepUntilExit(std::move(unfinished));
    Logger::instance().log("INFO", kTag,
                           "Releasing all renderers for shutdown:", "contexts:", m_contexts.size(),
                           "unfinished:", m_unfinished.size());
    m_contexts.clear();
    // From here has_current_context is false: queued results are dropped, setters do nothing and
    // init_plugin_edit refuses to open.
    m_currentIndex = -1;
}

void EditManager::shutdown() {
    // Previews and scope builds see the flag and stop at their next step.
    m_guard.shuttingDown = true;
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    release_all_renderers(deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The workers get what the renderers left: after 3.2 s of waiting, 1800 ms. Past the deadline
    // the difference is negative and becomes 0. A second shut-down finds no contexts and waits for
    // the workers alone.
    BackgroundWorkers::instance().waitForDrain(
        static_cast<int>(std::max<long long>(0, left.count())));
}

void EditManager::emitPixelProbe(const PixelProbe& probe) {
    m_pixelProbe.on_next(probe);
}

// The list belongs to the context, so the pointer must not be kept across a release of the
// renderers.
UndoRecordList* EditManager::currentRecordList() {
    return has_current_context() ? &current_context().history : nullptr;
}

// Announced like any other edit, with the level stored in the record. The UI state is published
// afterwards, so the commands' enabled states are worked out from the restored edit.
void EditManager::restore(const EditSettings& settings) {
    set_edit_settings(settings, true, false);
    m_ui.publishUiState();
}

morvanta::rx::Observable<EditSettings> EditManager::settingsObservable() const {
    return m_settings.observable();
}
// The int streams carry the context index at the time of emission, not a count or a status.
morvanta::rx::Observable<int> EditManager::loadStartedObservable() const {
    return m_loadStarted.observable();
}
morvanta::rx::Observable<int> EditManager::sourceReadyObservable() const {
    return m_sourceReady.observable();
}
morvanta::rx::Observable<int> EditManager::viewportSourceReadyObservable() const {
    return m_viewportSourceReady.observable();
}
morvanta::rx::Observable<int> EditManager::viewportRenderedReadyObservable() const {
    return m_viewportRenderedReady.observable();
}
morvanta::rx::Observable<int> EditManager::fullframeSourceReadyObservable() const {
    return m_fullframeSourceReady.observable();
}
morvanta::rx::Observable<int> EditManager::fullframeRenderedReadyObservable() const {
    return m_fullframeRenderedReady.observable();
}
morvanta::rx::Observable<PixelProbe> EditManager::pixelProbeObservable() const {
    return m_pixelProbe.observable();
}
morvanta::rx::Observable<std::string> EditManager::openFailedObservable() const {
    return m_openFailed.observable();
}
