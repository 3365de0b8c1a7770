/*
 * Carries a picture from its loader through crop, working colour profile and viewport cut to film
 * rendering and display images, as numbered steps in five sequences. An entry operation stores
 * what changed and requests the first step it affects; the later steps of that sequence follow,
 * and a finished stage requests the next sequence. Steps hand images on through members, most of
 * them behind a mutex of their own, and tell the handler when a result can be fetched. Entry
 * operations that request work capture a snapshot first, because the steps read GUI-side values
 * from that copy.
 */
#include "pipeline/renderer.h"

#include "app/logger.h"
#include "app/processing_guard.h"
#include "pipeline/geometry.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/open_failure.h"
#include "pipeline/render_graph.h"
#include "pipeline/renderer_handler.h"
#include "platform/core_assets_manager.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr const char* kTag = "[Renderer]";
// Regions smaller than this either way are shown without film processing.
constexpr int kMinRenderSide = 51;
// Passed as both width and height, so the thumbnail is asked for as a square.
constexpr int kThumbnailSide = 1000;
constexpr const char* kRenderFailed = "The image could not be rendered: a GPU operation failed.";

template <class... Parts>
void log(const char* level, const Parts&... parts) {
    Logger::instance().log(level, kTag, parts...);
}

// Without a display profile the target is the working profile itself, so callers can always name a
// valid target for their conversion.
cmsHPROFILE display(const RenderSnapshot& snapshot, cmsHPROFILE working) {
    return snapshot.displayProfile ? snapshot.displayProfile : working;
}

} // namespace

// `profiles` is held by reference, also inside the default capture function, so it must outlive
// the renderer. The catalogue is shared, and the default capture function holds its own share.
Renderer::Renderer(std::shared_ptr<UniLoader> loader, std::string path, int kind,
                   std::shared_ptr<RendererHandler> handler, IccProfileManager& profiles,
                   std::shared_ptr<ProcessingGuard> guard,
                   std::shared_ptr<const morvanta::platform::CoreAssetsManager> catalogue,
                   RenderSnapshotSource capture)
    : m_path(std::move(path))
    , m_handler(std::move(handler))
    , m_profiles(profiles)
    , m_guard(std::move(guard))
    , m_catalogue(std::move(catalogue))
    , m_working(profiles.workingProfile())
    , m_capture(capture ? std::move(capture)
                        : [&profiles,
                           films = m_catalogue] { return captureRenderSnapshot(profiles, *films); })
    , m_loader(std::move(loader))
    , m_kind(kind) {
    // Gives the steps a filled snapshot even before the first entry operation.
    this->capture();
    if (m_loader) {
        // The loader is given the address of this member, not of m_settings: steps 1 and 2 refill
        // it before they call the loader, so edits made meanwhile on another thread do not change
        // what it reads.
        m_loader->set_settings(&m_loaderSettings);
    }
    // The numbers rise across all five sequences, but a request runs the steps of its own sequence
    // from the given number on: request(2) skips the load and publishes again, request(7) renders
    // without cutting the viewport source anew. Going from one sequence to another takes an
    // explicit request in a step.
    m_loaderSequence.add(1, [this](const std::uint64_t& g) { loadImage(g); });
    m_loaderSequence.add(2, [this](const std::uint64_t& g) { publishLoaded(g); });
    m_fullLoaderSequence.add(1, [this](const std::uint64_t& g) { loadFull(g); });
    m_fullLoaderSequence.add(2, [this](const std::uint64_t& g) { processFull(g); });
    m_cropSequence.add(3, [this](const CropSettings& c) { makeCroppedSource(c); });
    m_cropSequence.add(4, [this](const CropSettings& c) { prepareCropped(c); });
    m_viewportSequence.add(5,
                           [this](const ViewportRequest& r) { makeViewportedSource(r.viewport); });
    m_viewportSequence.add(
        6, [this](const ViewportRequest& r) { makeViewportedSourceDisplay(r.viewport); });
    m_viewportSequence.add(
        7, [this](const ViewportRequest& r) { renderViewported(r.viewport, r.number); });
    m_viewportSequence.add(
        8, [this](const ViewportRequest& r) { makeViewportedRenderedDisplay(r.viewport); });
    m_fullframeSequence.add(9, [this](const int& i) { makeFullframeSource(i); });
    m_fullframeSequence.add(10, [this](const int& i) { makeFullframeRendered(i); });
}

// The steps use `this`, so no run may be left when members start to go. The engine is released
// before the graph it was lent.
Renderer::~Renderer() {
    shutdown();
    m_viewportEngine.reset();
    m_viewportGraph.reset();
}

// All sequences are stopped before the first wait. A step still finishing in one sequence may
// request another, and a stopped sequence refuses that, so no new run appears behind a wait that
// has already returned.
void Renderer::shutdown() {
    stop();
    m_loaderSequence.waitIdle();
    m_fullLoaderSequence.waitIdle();
    m_cropSequence.waitIdle();
    m_viewportSequence.waitIdle();
    m_fullframeSequence.waitIdle();
}

void Renderer::stop() {
    // A viewport render under way ends at its next stage.
    ++m_viewportRequests;
    // Sets flags and returns without waiting; a step already under way runs to its end, and the
    // steps after it are skipped.
    m_loaderSequence.stop();
    m_fullLoaderSequence.stop();
    m_cropSequence.stop();
    m_viewportSequence.stop();
    m_fullframeSequence.stop();
}

bool Renderer::waitIdle(std::chrono::steady_clock::time_point deadline) {
    // Each waits even after an earlier one timed out: they share the deadline.
    bool idle = m_loaderSequence.waitIdleUntil(deadline);
    idle = m_fullLoaderSequence.waitIdleUntil(deadline) && idle;
    idle = m_cropSequence.waitIdleUntil(deadline) && idle;
    idle = m_viewportSequence.waitIdleUntil(deadline) && idle;
    return m_fullframeSequence.waitIdleUntil(deadline) && idle;
}

// Entry operations ------------------------------------------------------------------------------

void Renderer::fireLoad(const EditSettings& settings) {
    // Runs on the caller's thread, before the request, so the steps find the values of this
    // moment.
    capture();
    clearProcessingError(*m_guard);
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings = settings;
    }
    if (m_loader) {
        // Starts at the decode, with publishing as the second step of the same run. The settings
        // are stored before this line because the step copies them when it starts.
        m_loaderSequence.request(1, 0);
    }
}

// Replaces just the two raw parts of the settings and starts at step 2, so the file is processed
// again without being decoded again. The full-size loader, once there is one, gets the same
// request.
void Renderer::fireRawProcess(const EditSettings& settings) {
    capture();
    clearProcessingError(*m_guard);
    bool hasFull = false;
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings.appleRaw = settings.appleRaw;
        m_settings.morRaw = settings.morRaw;
        hasFull = m_fullLoader != nullptr;
    }
    // Marks full-size results of earlier raw settings as outdated: a run requested with 4 is
    // discarded in processFull once the counter stands at 5.
    const std::uint64_t generation = ++m_loadGeneration;
    if (m_loader) {
        m_loaderSequence.request(2, generation);
    }
    if (hasFull) {
        m_fullLoaderSequence.request(2, generation);
    }
}

void Renderer::fireCrop(CropSettings crop) {
    capture();
    clearProcessingError(*m_guard);
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings.crop = crop;
    }
    m_cropSequence.request(3, crop);
}

// A new source profile changes how the cropped pixels are read, not which pixels they are, so step
// 3 is skipped. If a request from step 3 is already waiting, the sequence keeps that one; its step
// 4 reads the new name from the settings all the same.
void Renderer::fireRasterSource(const std::string& profileName) {
    capture();
    clearProcessingError(*m_guard);
    CropSettings crop;
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings.source.name = profileName;
        crop = m_settings.crop;
    }
    m_cropSequence.request(4, crop);
}

void Renderer::fireRenderState(const morvanta::State& state) {
    capture();
    clearProcessingError(*m_guard);
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings.state = state;
    }
    const Viewport stored = storedViewport();
    bool same = false;
    {
        const std::lock_guard lock(m_viewportSource.mutex);
        // With the viewport unchanged the cut source, and an engine already made for it, still
        // serve, so an edit of the state starts at 7. After storeViewport with another viewport
        // the two differ and the source is cut again from 5.
        same = m_viewportSource.viewport == stored;
    }
    requestViewport(same ? 7 : 5, stored);
    invalidateFullframeRender();
}

// Stores without requesting anything. The values take effect when a later step reads the settings,
// so a caller who wants to see them must fire an operation as well.
void Renderer::storeEdit(const CropSettings& crop, const morvanta::State& state) {
    const std::lock_guard lock(m_settingsMutex);
    m_settings.crop = crop;
    m_settings.state = state;
}

void Renderer::setViewport(const Viewport& viewport) {
    capture();
    // The viewport is also stored because prepareCropped, fireRenderState and refreshDisplay ask
    // for it again later, with no viewport of their own.
    ++m_viewportGeneration;
    {
        const std::lock_guard lock(m_storedViewportMutex);
        m_storedViewport = viewport;
    }
    requestViewport(5, viewport);
}

// Leaves the view as it is; the next request that reads the stored viewport, such as the one after
// a crop, uses it.
void Renderer::storeViewport(const Viewport& viewport) {
    ++m_viewportGeneration;
    const std::lock_guard lock(m_storedViewportMutex);
    m_storedViewport = viewport;
}

// The viewport's pixels stay valid when the display changes, so the work starts at 6, the first
// conversion to the display profile. The full-frame request from 9 also reaches step 10, which
// returns at once unless a full-frame render was asked for.
void Renderer::refreshDisplay() {
    capture();
    invalidateFullframeRender();
    requestViewport(6, storedViewport());
    m_fullframeSequence.request(9, 0);
}

void Renderer::requestFullframeRender() {
    // Takes the flag in one atomic step, so of two callers arriving together one requests the
    // render. Until something invalidates it again, further calls do nothing.
    if (!m_fullframeDirty.exchange(false)) {
        return;
    }
    // Set before the request, since step 10 tests it and could otherwise run first and find
    // nothing wanted.
    m_fullframeWanted = true;
    m_fullframeSequence.request(10, 0);
}

void Renderer::invalidateFullframeRender() {
    m_fullframeDirty = true;
}

// Getters ---------------------------------------------------------------------------------------

EditSettings Renderer::getEditSettings() const {
    const std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

cv::Mat Renderer::getWorkingSource() const {
    const std::lock_guard lock(m_workingMutex);
    // Shared: the working source is replaced, never written in place.
    return m_workingSource;
}

cv::Size Renderer::getWorkingSourceSize() const {
    const std::lock_guard lock(m_workingMutex);
    return m_workingSource.size();
}

QSize Renderer::workingSourceSize() const {
    const cv::Size size = getWorkingSourceSize();
    return {size.width, size.height};
}

// Any depth other than unsigned 16 bit is reported as 8, and so is an empty source.
int Renderer::getSourceBitDepth() const {
    const std::lock_guard lock(m_workingMutex);
    return m_workingSource.depth() == CV_16U ? 16 : 8;
}

// A deep copy, unlike the working source above: the caller may write into it.
cv::Mat Renderer::getThumbnailSource() const {
    const std::lock_guard lock(m_thumbnailMutex);
    return m_thumbnailSource.clone();
}

Renderer::ViewportStages Renderer::viewportStages() const {
    const std::lock_guard lock(m_viewportStagesMutex);
    return m_viewportStages;
}

QImage Renderer::getViewportSourceImage() const {
    const std::lock_guard lock(m_viewportSourceDisplay.mutex);
    return m_viewportSourceDisplay.image;
}

QImage Renderer::getViewportRenderedImage() const {
    const std::lock_guard lock(m_viewportRenderDisplay.mutex);
    return m_viewportRenderDisplay.image;
}

QImage Renderer::getFullframeSourceImage() const {
    const std::lock_guard lock(m_fullframeSourceMutex);
    return m_fullframeSourceDisplay;
}

QImage Renderer::getFullframeRenderedImage() const {
    const std::lock_guard lock(m_fullframeRenderMutex);
    return m_fullframeRenderDisplay;
}

// Support ---------------------------------------------------------------------------------------

void Renderer::capture() {
    // The capture function runs before the lock is taken, so a worker asking for the snapshot
    // waits just for the move, not for the services being read.
    RenderSnapshot snapshot = m_capture ? m_capture() : RenderSnapshot{};
    const std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(snapshot);
}

RenderSnapshot Renderer::snapshot() const {
    const std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void Renderer::requestViewport(int start, const Viewport& viewport) {
    // Held over both the numbering and the queueing, so they happen in the same order. Otherwise
    // request 12 could be queued before 11, the sequence would keep 11, and its render would stop
    // as stale with no newer one to follow.
    const std::lock_guard lock(m_viewportRequestMutex);
    ViewportRequest request{viewport, ++m_viewportRequests};
    int waiting = 0;
    ViewportRequest pending;
    // A waiting request that starts earlier is kept, as the sequence keeps it; it takes this
    // request's number, or its render would count as stale.
    if (m_viewportSequence.pending(waiting, pending) && waiting < start) {
        start = waiting;
        request.viewport = pending.viewport;
    }
    // With a request from 5 waiting and a new one from 7, the start becomes 5 here. The sequence
    // replaces a waiting request whose start is equal or later, so the new number gets in; sent as
    // 7 it would be dropped.
    m_viewportSequence.request(start, request);
}

Viewport Renderer::storedViewport() const {
    const std::lock_guard lock(m_storedViewportMutex);
    return m_storedViewport;
}

void* Renderer::sourceProfile() const {
    std::string name;
    {
        const std::lock_guard lock(m_settingsMutex);
        name = m_settings.source.name;
    }
    // Looked up outside the lock with a copied name. A name that finds no profile falls back to
    // the working profile, which makes prepareCropped share the pixels unconverted.
    cmsHPROFILE profile = m_profiles.findProfile(name);
    return profile ? profile : m_working;
}

// Gives the part that is shown, without the margin viewportAreaFor includes. Empty when the slot
// was cut for another viewport, which tells a step that its source is outdated.
cv::Mat Renderer::viewportSourceFor(const Viewport& viewport) const {
    const std::lock_guard lock(m_viewportSource.mutex);
    const ViewArea& area = m_viewportSource.area;
    if (m_viewportSource.viewport == viewport && !area.image.empty()) {
        return area.image(area.shown).clone();
    }
    return {};
}

ViewArea Renderer::viewportAreaFor(const Viewport& viewport) const {
    const std::lock_guard lock(m_viewportSource.mutex);
    if (m_viewportSource.viewport == viewport && !m_viewportSource.area.image.empty()) {
        // The engine's upload reads it outside the lock; the slot's image is never written in
        // place, only replaced.
        return m_viewportSource.area;
    }
    return {};
}

morvanta::State Renderer::renderState(const RenderSnapshot& snapshot) const {
    morvanta::State state;
    {
        const std::lock_guard lock(m_settingsMutex);
        state = m_settings.state;
    }
    // Works on the copy, so the bound profiles and the clipping flag never enter the stored edit.
    // The flag comes from the snapshot and overrides whatever the edit's state holds.
    morvanta::platform::CoreAssetsManager::bind_profiles(*m_catalogue, state);
    state.output.clipping_colors.enabled = snapshot.clipping;
    return state;
}

// Both loader sequences end here: a reduced picture is shown first and replaced when the full one
// arrives. The crop is read now, not when the load began, so a crop made during loading is
// applied.
void Renderer::publish(const cv::Mat& image) {
    CropSettings crop;
    {
        const std::lock_guard lock(m_settingsMutex);
        crop = m_settings.crop;
    }
    const std::lock_guard lock(m_sourceMutex);
    // Shared with the loader, which replaces its image and never writes it in place.
    m_loadedSource = image;
    m_cropSequence.request(3, crop);
}

// Steps -----------------------------------------------------------------------------------------

void Renderer::loadImage(std::uint64_t) {
    {
        const std::lock_guard lock(m_settingsMutex);
        m_loaderSettings = m_settings;
    }
    bool thrown = false;
    try {
        m_loader->load();
    } catch (const std::exception& error) {
        // A decoder that gives up by a throw leaves no picture either.
        log("*ERROR*", "Loading failed:", m_path, error.what());
        thrown = true;
    }
    {
        const std::lock_guard lock(m_settingsMutex);
        // The loader can change the source profile name while loading. That one field is copied
        // back; assigning the whole struct would undo edits made during the load.
        m_settings.source.name = m_loaderSettings.source.name;
    }
    // After a throw the loader's image is not asked for; an empty one takes its place and leads to
    // the same failure branch.
    const cv::Mat image = thrown ? cv::Mat() : m_loader->image();
    if (thrown || m_loader->failed() || image.empty()) {
        const std::string message = openFailureMessage(m_path, thrown ? "" : m_loader->error());
        log("*ERROR*", message);
        announce(
            [this, &message](RendererHandler& h) { h.handle_RendererLoadFailed(this, message); });
        // Leaves this step but not the run: step 2 still follows and makes its own check before it
        // publishes.
        return;
    }
    const bool reduced = m_loader->is_reduced();
    log("DEBUG", "loaded:", m_path, image.cols, "x", image.rows,
        "reduced:", reduced ? "yes" : "no");
    // The full picture loads in its own sequence while this run goes on to publish the reduced
    // one. Without a full loader the reduced picture stays.
    if (reduced) {
        if (auto full = m_loader->make_full_loader()) {
            // Set before the pointer is shared below, so whoever finds m_fullLoader finds it with
            // its settings attached.
            full->set_settings(&m_fullLoaderSettings);
            {
                const std::lock_guard lock(m_settingsMutex);
                m_fullLoader = std::move(full);
            }
            m_fullLoaderSequence.request(1, 0);
        }
    }
}

void Renderer::publishLoaded(std::uint64_t generation) {
    {
        // Copied again because a raw change enters at this step, without passing through
        // loadImage.
        const std::lock_guard lock(m_settingsMutex);
        m_loaderSettings = m_settings;
    }
    m_loader->process();
    const cv::Mat image = m_loader->image();
    log("DEVDBG", "post-load (reduced):", image.cols, "x", image.rows,
        "reduced:", m_loader->is_reduced() ? "yes" : "no", "gen:", generation);
    if (m_loader->failed() || image.empty()) {
        log("DEVDBG", "post-load: loader had no fresh frame, skipping publish");
        return;
    }
    publish(image);
}

void Renderer::loadFull(std::uint64_t) {
    std::shared_ptr<UniLoader> full;
    {
        const std::lock_guard lock(m_settingsMutex);
        // The local share keeps the loader alive while it works outside the lock, where a new load
        // may replace the member.
        full = m_fullLoader;
        if (!full) {
            return;
        }
        m_fullLoaderSettings = m_settings;
    }
    full->load();
}

void Renderer::processFull(std::uint64_t generation) {
    std::shared_ptr<UniLoader> full;
    {
        const std::lock_guard lock(m_settingsMutex);
        full = m_fullLoader;
        if (!full) {
            return;
        }
        m_fullLoaderSettings = m_settings;
    }
    full->process();
    // Compared after processing, so raw settings changed during that work are noticed too. The
    // request that raised the counter brings its own result.
    const std::uint64_t current = m_loadGeneration;
    if (generation != current) {
        log("DEVDBG", "raw process (full) discarded: gen", generation, "vs", current);
        return;
    }
    const cv::Mat image = full->image();
    log("DEVDBG", "raw process (full):", image.cols, "x", image.rows, "gen:", generation);
    publish(image);
}

// m_croppedSource has no lock: this step writes it and the next reads it, so the crop sequence
// must not have two runs at once.
void Renderer::makeCroppedSource(const CropSettings& crop) {
    cv::Mat loaded;
    {
        const std::lock_guard lock(m_sourceMutex);
        loaded = m_loadedSource;
    }
    // The transforms make new images; uncropped, the loaded source is shared (read only).
    m_croppedSource = crop.enabled ? applyAllTransforms(loaded, crop, true) : loaded;
}

void Renderer::prepareCropped(const CropSettings&) {
    if (m_croppedSource.empty()) {
        log("WARNING", "Cropped source is empty");
        return;
    }
    log("DEVDBG", "prepare cropped:", m_croppedSource.cols, "x", m_croppedSource.rows,
        "-> working ICC");
    cv::Mat result;
    void* const from = sourceProfile();
    if (from == m_working) {
        // Already in the working space: shared as the cropped source is, since neither is written
        // in place (a copy was a whole frame of fresh pages before every first view).
        result = m_croppedSource;
    } else if (!iccTransformParallel(m_croppedSource, from, result, m_working) || result.empty()) {
        // The working source of before stays in place, and neither the thumbnail nor the view is
        // made again.
        reportProcessingError(*m_guard,
                              "Could not convert the image to the working color profile.");
        return;
    }
    {
        const std::lock_guard lock(m_workingMutex);
        m_workingSource = result;
        // Raised under the same lock as the image. The number becomes part of the viewport
        // source's name, which keeps the render graph from taking stage outputs of an earlier
        // working source for this one.
        ++m_workingGeneration;
    }
    const cv::Mat thumbnail = cropResizeCoverCrop(result, kThumbnailSide, kThumbnailSide);
    {
        const std::lock_guard lock(m_thumbnailMutex);
        m_thumbnailSource = thumbnail;
    }
    // Comes after the new source is in place, so a full-frame render asked for by the handler
    // below is accepted and reads the new pixels.
    invalidateFullframeRender();
    announce([this](RendererHandler& h) { h.handle_RendererGotSource_JustCropped(this); });
    requestViewport(5, storedViewport());
    m_fullframeSequence.request(9, 0);
}

void Renderer::makeViewportedSource(const Viewport& v) {
    // A new viewport source needs a new engine.
    m_viewportEngine.reset();
    if (!v.isValid()) {
        log("DEVDBG", "Invalid viewport, skipping");
        return;
    }
    cv::Mat source;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_workingMutex);
        source = m_workingSource;
        // Read under one lock with the image, so the name built below belongs to exactly these
        // pixels.
        generation = m_workingGeneration;
    }
    if (source.empty()) {
        return;
    }
    log("DEVDBG", "makeViewportedSource: source", source.cols, "x", source.rows, "-> viewport",
        v.target_width, "x", v.target_height);
    ViewArea area = viewArea(source, v);
    if (area.image.empty()) {
        log("WARNING", "Viewport out of bounds. Image:", source.cols, "x", source.rows,
            "Rect: x=", v.x, "y=", v.y, "w=", v.width, "h=", v.height);
        // The slot keeps its earlier viewport and area. The later steps compare viewports and skip
        // when theirs differs.
        return;
    }
    // The margin is part of the name: kept outputs of another margin are of other texels.
    const cv::Rect& from = area.source;
    // An area at 100, 50 of 800 by 600, scaled to 400 by 300, from generation 3 is named "working
    // source 3, area 100 50 800 600 to 400 300". The graph needs this to be unique: the same text
    // must mean the same texels.
    m_viewportSourceName = "working source " + std::to_string(generation) + ", area " +
                           std::to_string(from.x) + " " + std::to_string(from.y) + " " +
                           std::to_string(from.width) + " " + std::to_string(from.height) + " to " +
                           std::to_string(area.image.cols) + " " + std::to_string(area.image.rows);
    const std::lock_guard lock(m_viewportSource.mutex);
    m_viewportSource.viewport = v;
    m_viewportSource.area = std::move(area);
}

void Renderer::makeViewportedSourceDisplay(const Viewport& v) {
    const RenderSnapshot snapshot = this->snapshot();
    log("DEVDBG", "vp ICC source->display");
    const cv::Mat source = viewportSourceFor(v);
    if (source.empty()) {
        return;
    }
    cv::Mat result;
    if (!iccTransformParallel(source, m_working, result, display(snapshot, m_working)) ||
        result.empty()) {
        return;
    }
    // Enlarging after the colour conversion keeps the conversion to the smaller image. At a scale
    // of 1 or below the size is left as it was cut.
    if (v.scale > 1.0f) {
        cv::resize(result, result, cv::Size(v.target_width, v.target_height), 0, 0,
                   cv::INTER_LINEAR);
    }
    const QImage image = mat_to_qimage(result, snapshot.devicePixelRatio);
    {
        const std::lock_guard lock(m_viewportSourceDisplay.mutex);
        m_viewportSourceDisplay.viewport = v;
        m_viewportSourceDisplay.image = image;
    }
    announce([this](RendererHandler& h) { h.handle_RendererGotViewported_DisplayICC(this); });
}

void Renderer::renderViewported(const Viewport& v, std::uint64_t request) {
    // Until this render has a result, the view is shown none of an earlier one.
    m_viewportRender.image.release();
    const RenderSnapshot snapshot = this->snapshot();
    int width = 0;
    int height = 0;
    {
        const std::lock_guard lock(m_viewportSource.mutex);
        // The viewport source may have been skipped, or cut for another viewport, so this step
        // renders just what matches its own request.
        if (!(m_viewportSource.viewport == v) || m_viewportSource.area.image.empty()) {
            log("DEVDBG", "renderViewported: vp_source mismatch or empty, skipping");
            return;
        }
        width = m_viewportSource.area.shown.width;
        height = m_viewportSource.area.shown.height;
    }
    log("DEVDBG", "renderViewported:", width, "x", height);
    cv::Mat render;
    // A view of 50 by 400 is shown as it is, one of 51 by 51 is rendered. The shown size counts
    // here, not the area with its margin.
    if (width < kMinRenderSide || height < kMinRenderSide) {
        render = viewportSourceFor(v);
    } else {
        morvanta::State state = renderState(snapshot);
        ViewArea area = viewportAreaFor(v);
        // The lock was released since the check above, so the slot is asked once more.
        if (area.image.empty()) {
            return;
        }
        // The float conversion and the engine are made once per viewport source. Requests that
        // start at 7 find the engine of the last render here, until step 5 drops it.
        if (!m_viewportEngine) {
            try {
                m_viewportEngine = std::make_unique<MorvantaProcessor>(toFloatRgba(area.image),
                                                                       *m_guard, snapshot);
                log("DEVDBG", "renderViewported: created MorvantaProcessor");
            } catch (const std::exception& error) {
                log("*ERROR*", "Failed to create MorvantaProcessor:", error.what());
                reportProcessingError(*m_guard, kRenderFailed);
                return;
            }
        } else {
            log("DEVDBG", "renderViewported: reusing cached MorvantaProcessor");
        }
        // A reused engine still has the snapshot of an earlier request, for instance with another
        // clipping flag or cache bound.
        m_viewportEngine->useSnapshot(snapshot);
        // A new engine gets the graph of its predecessor, so stage outputs kept for an area seen
        // before can serve again. The name tells the graph which texels it is given.
        if (!m_viewportEngine->renderGraph()) {
            m_viewportEngine->useRenderGraph(m_viewportGraph, m_viewportSourceName);
        }
        // A request made after this one (or the shut-down) ends the render at its next stage.
        const auto stale = [this, request] { return m_viewportRequests != request; };
        bool rendered = false;
        try {
            rendered = m_viewportEngine->filmProcessViewported(
                state, {static_cast<float>(v.image_width), static_cast<float>(v.image_height)},
                {area.region[0], area.region[1], area.region[2], area.region[3]},
                {area.target[0], area.target[1]}, false, stale);
            // A render stopped as stale returns false without throwing: no bytes are made and no
            // error is reported.
            if (rendered) {
                // The bytes are made on the device: a quarter of the floats cross.
                m_viewportEngine->makeOutputBytes();
            }
        } catch (const std::exception& error) {
            log("*ERROR*", "Film process error:", error.what(), "image:", width, "x", height);
            reportProcessingError(*m_guard, kRenderFailed);
        } catch (...) {
            log("*ERROR*", "Film process unknown error", "image:", width, "x", height);
            reportProcessingError(*m_guard, kRenderFailed);
        }
        // Taken back after a failure too, so the graph outlives this engine and passes to the next
        // one.
        m_viewportGraph = m_viewportEngine->renderGraph();
        const cv::Mat output = m_viewportEngine->getOutputBytes();
        // An image that was not rendered, or rendered for an older request, is never shown.
        if (!rendered || output.size() != area.image.size()) {
            return;
        }
        if (const auto& graph = m_viewportEngine->renderGraph()) {
            const std::lock_guard lock(m_viewportStagesMutex);
            // Reached just by a completed render, so the figures describe the last one that gave
            // an image.
            m_viewportStages = {graph->kept_bytes(), graph->kept_count(), graph->last_run(),
                                graph->last_run_ms()};
        }
        // Cut to what is shown: a copy, so the engine reads its next bytes into the same memory.
        render = area.shown.size() == output.size() ? output : output(area.shown).clone();
    }
    // The enlargement comes last, so film processing works on the unscaled pixels and its cost
    // does not grow with the zoom.
    if (v.scale > 1.0f) {
        cv::resize(render, render, cv::Size(v.target_width, v.target_height), 0, 0,
                   cv::INTER_LINEAR);
    }
    m_viewportRender.viewport = v;
    m_viewportRender.image = render;
}

void Renderer::makeViewportedRenderedDisplay(const Viewport& v) {
    const RenderSnapshot snapshot = this->snapshot();
    log("DEVDBG", "vp ICC rendered->display");
    // Step 7 releases its image first, so after a stopped or failed render this finds nothing and
    // returns. The display image of the last good render stays, and the handler is not called.
    if (!(m_viewportRender.viewport == v) || m_viewportRender.image.empty()) {
        return;
    }
    const QImage image = displayImage(m_viewportRender.image, m_working,
                                      display(snapshot, m_working), snapshot.devicePixelRatio);
    if (image.isNull()) {
        return;
    }
    {
        const std::lock_guard lock(m_viewportRenderDisplay.mutex);
        m_viewportRenderDisplay.viewport = v;
        m_viewportRenderDisplay.image = image;
    }
    announce(
        [this](RendererHandler& h) { h.handle_RendererGotViewportedRendered_DisplayICC(this); });
}

void Renderer::makeFullframeSource(int) {
    const RenderSnapshot snapshot = this->snapshot();
    cv::Mat source;
    {
        const std::lock_guard lock(m_workingMutex);
        source = m_workingSource;
    }
    if (!source.empty()) {
        log("DEVDBG", "makeFullframeSource:", source.cols, "x", source.rows);
        const QImage image = displayImage(source, m_working, display(snapshot, m_working),
                                          snapshot.devicePixelRatio);
        if (!image.isNull()) {
            const std::lock_guard lock(m_fullframeSourceMutex);
            m_fullframeSourceDisplay = image;
        }
    }
    // Announced even when no image was made; the getter then returns what it held before.
    announce([this](RendererHandler& h) { h.handle_RendererGotFullframeSourceImage(this); });
}

void Renderer::makeFullframeRendered(int) {
    // Runs that start at 9 pass through here as well. Taking the flag limits the costly render to
    // those that requestFullframeRender asked for, and one render answers several of them.
    if (!m_fullframeWanted.exchange(false)) {
        return;
    }
    const RenderSnapshot snapshot = this->snapshot();
    cv::Mat source;
    {
        const std::lock_guard lock(m_workingMutex);
        source = m_workingSource;
    }
    if (!source.empty()) {
        log("DEVDBG", "makeFullframeRendered:", source.cols, "x", source.rows);
        morvanta::State state = renderState(snapshot);
        cv::Mat output;
        {
            // The engine's textures go before the conversions for the display.
            MorvantaProcessor engine(toFloatRgba(source), *m_guard, snapshot);
            try {
                // The bytes are made on the device, as the view's are: no float frame on the host.
                engine.filmProcessOnce(state, MorvantaProcessor::Read::Bytes);
            } catch (const std::exception& error) {
                log("*ERROR*", "Fullframe film process error:", error.what(), "image:", source.cols,
                    "x", source.rows);
                reportProcessingError(*m_guard, kRenderFailed);
            }
            output = engine.getOutputBytes();
        }
        // An image that was not rendered is never shown as rendered.
        const QImage image = output.empty()
                                 ? QImage()
                                 : displayImage(output, m_working, display(snapshot, m_working),
                                                snapshot.devicePixelRatio);
        if (!image.isNull()) {
            const std::lock_guard lock(m_fullframeRenderMutex);
            m_fullframeRenderDisplay = image;
        }
    }
    // Sent after a failure or with an empty source too, so a handler waiting for the render hears
    // that it ended. It must not take the call as proof of a new image.
    announce([this](RendererHandler& h) { h.handle_RendererGotFullframeRenderedImage(this); });
}
