/*
 * Renders a preset's look over the thumbnail source. renderPreset builds the preset's state, crops
 * the source to the asked size and hands both to renderState, which takes a snapshot on the asking
 * thread and queues the engine's run on the background pool. The worker passes its result to the
 * callback. A busy count shared with the workers spans the time from queueing to the end of the
 * work; only canRender compares it with the limit, so callers ask that before they request a
 * preview.
 */
#include "pipeline/preset_preview_renderer.h"

#include "app/background_workers.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/ui_state_manager.h"
#include "pipeline/image_conversions.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_snapshot.h"
#include "platform/core_assets_manager.h"
#include "presets/presets_manager.h"

#include <utility>

namespace {

constexpr const char* kTag = "[Thumbnail]";
// Factors, not sizes: a grain amount of 50 becomes 3.5, and a bloom impact of 50 becomes 5.
constexpr float kGrainShrink = 0.07f;
constexpr float kGlowShrink = 0.1f;

template <class... Parts>
void log(const char* level, const Parts&... parts) {
    Logger::instance().log(level, kTag, parts...);
}

} // namespace

// `presets` and `profiles` are held by reference and must outlive the renderer.
PresetPreviewRenderer::PresetPreviewRenderer(
    PresetsManager& presets, IccProfileManager& profiles, std::shared_ptr<ProcessingGuard> guard,
    std::shared_ptr<const morvanta::platform::CoreAssetsManager> catalogue,
    std::shared_ptr<const PreviewDocument> document)
    : m_presets(presets)
    , m_ui(presets.ui())
    , m_profiles(profiles)
    , m_guard(std::move(guard))
    , m_catalogue(std::move(catalogue))
    , m_document(std::move(document)) {}

PresetPreviewRenderer::~PresetPreviewRenderer() = default;

void PresetPreviewRenderer::setSource(const cv::Mat& image) {
    // A cv::Mat assignment shares the pixels: writing into the caller's image later would change
    // the source but leave the copies in m_sized as they were.
    m_source = image;
    m_sized.clear();
}

bool PresetPreviewRenderer::canRender() const {
    // With a limit of 1, a busy count of 0 passes and 1 refuses.
    return ensureProcessingReady(*m_guard) && !m_guard->shuttingDown && m_counts->busy < m_limit &&
           !m_source.empty();
}

cv::Mat PresetPreviewRenderer::getSourceForSize(QSize size) {
    const std::pair<int, int> key{size.width(), size.height()};
    if (const auto found = m_sized.find(key); found != m_sized.end()) {
        return found->second;
    }
    cv::Mat sized = cropResizeCoverCrop(m_source, size.width(), size.height());
    // The map and the caller share one pixel buffer, so the result is for reading only.
    m_sized.emplace(key, sized);
    return sized;
}

// Multiplies in place, so it must run once per state: a second pass would leave grain at 0.0049 of
// its value instead of 0.07.
void PresetPreviewRenderer::shrinkForPreview(morvanta::State& state) {
    state.grain_options.scale.value *= kGrainShrink;
    state.grain_options.amount.value *= kGrainShrink;
    auto& halation = state.halation_options;
    halation.local_diffusion.value *= kGlowShrink;
    halation.power.value *= kGlowShrink;
    halation.global_diffusion.value *= kGlowShrink;
    halation.opacity.value *= kGlowShrink;
    auto& bloom = state.bloom_options;
    bloom.bloom.diffusion_amount.value *= kGlowShrink;
    bloom.bloom.brightness_amplify.value *= kGlowShrink;
    bloom.impact.value *= kGlowShrink;
}

std::optional<morvanta::State> PresetPreviewRenderer::previewState(const std::string& id) {
    const auto& all = m_presets.get_all_presets();
    const auto preset =
        std::find_if(all.begin(), all.end(), [&](const morvanta::Preset& p) { return p.id == id; });
    if (preset == all.end()) {
        return std::nullopt;
    }
    // A copy, so that the locked records and the shrink never reach the stored preset.
    morvanta::State state = preset->state;
    if (m_document) {
        if (const auto current = m_document->current_edit_settings()) {
            // The records the user locked stay the document's, as when a preset is applied.
            const auto& tools = m_ui.settings().settings().ui.editor.tools;
            if (tools.sourceLocked) {
                state.input = current->state.input;
            }
            if (tools.filmDamageLocked) {
                state.film_damage = current->state.film_damage;
            }
            if (tools.overscanLocked) {
                state.overscan = current->state.overscan;
            }
        }
    }
    shrinkForPreview(state);
    return state;
}

void PresetPreviewRenderer::renderPreset(const std::string& id, QSize size, Callback callback) {
    log("DEBUG", "renderPreset:", id, size.width(), "x", size.height());
    // The original preset goes through this lookup too, so its id must be among the presets to
    // reach the branch below.
    std::optional<morvanta::State> state = previewState(id);
    if (!state) {
        log("*ERROR*", "Preset not found", id);
        callback(cv::Mat());
        return;
    }
    // The original is only cropped and converted: no engine runs and the busy count stays as it
    // is.
    if (m_presets.is_original_preset(id)) {
        callback(m_source.empty() ? cv::Mat() : toFloatRgba(getSourceForSize(size)));
        return;
    }
    if (m_source.empty()) {
        log("DEBUG", "No current document - can't render preset", id);
        callback(cv::Mat());
        return;
    }
    renderState(toFloatRgba(getSourceForSize(size)), std::move(*state), std::move(callback));
}

void PresetPreviewRenderer::renderState(cv::Mat image, morvanta::State state, Callback callback) {
    // Raised before the work is queued, so canRender refuses a second preview while the first
    // still waits in the pool. The empty-image return, the end of the work and a failed start each
    // lower it again.
    const int works = ++m_counts->busy;
    log("DEBUG", "renderState:", image.cols, "x", image.rows, "works:", works);
    if (image.empty()) {
        log("*ERROR*", "Input image is null (render state)");
        --m_counts->busy;
        return;
    }
    state.enabled = true;
    // What the worker may read of the GUI side, taken here on the asking thread.
    const RenderSnapshot snapshot = captureRenderSnapshot(m_profiles, m_ui, *m_catalogue);
    // Counted by the pool from now, so that shut-down cannot miss a preview not yet running.
    auto work = [counts = m_counts, guard = m_guard, catalogue = m_catalogue, snapshot,
                 image = std::move(image), state = std::move(state),
                 callback = std::move(callback)]() mutable {
        {
            // What the preview holds goes before its worker count does.
            const cv::Mat input = std::move(image);
            const Callback done = std::move(callback);
            // Shut-down stops a preview at its next step: it waits only for the step under way.
            if (!guard->shuttingDown) {
                morvanta::State bound = state;
                morvanta::platform::CoreAssetsManager::bind_profiles(*catalogue, bound);
                // Copying a cv::Mat shares its pixels; the clone gives the engine a buffer of its
                // own.
                MorvantaProcessor engine(input.clone(), *guard, snapshot);
                if (!guard->shuttingDown) {
                    try {
                        engine.filmProcess(bound, true);
                    } catch (const std::exception& error) {
                        // The exception stops here, so the worker still reaches the line that
                        // lowers the busy count.
                        log("*ERROR*", "Film process error:", error.what());
                    }
                    if (!guard->shuttingDown) {
                        // Cloned so that the callback may keep the image after the engine and its
                        // buffers are gone.
                        done(engine.getOutputImage().clone());
                        ++counts->finished;
                    }
                }
            }
        }
        // Reached on shut-down as well, when the callback is not run and the finished count does
        // not rise.
        --counts->busy;
    };
    if (!BackgroundWorkers::instance().run(std::move(work))) {
        // A preview that cannot start must not keep the renderer busy for ever.
        log("*ERROR*", "Cannot start the preview");
        --m_counts->busy;
    }
}
