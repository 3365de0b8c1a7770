/*
 * Polls until a preset's preview can be rendered, requests it and passes the result to setImage().
 * tick() stops the timer when it makes a request or meets a failed load, and invalidate() raises
 * the generation and starts it again. A request carries its generation, by which applyResult()
 * drops outdated results. The render callback shares AsyncState, which can therefore outlast the
 * widget.
 */
#include "pipeline/deferred_image_rendered_preset.h"

#include "app/ui_state_manager.h"
#include "core/rx/hand_over.h"
#include "pipeline/image_conversions.h"
#include "pipeline/preset_preview_renderer.h"

#include <QMetaObject>
#include <QPointer>

namespace {

constexpr int kTickMs = 100;

} // namespace

DeferredImage_Rendered_Preset::DeferredImage_Rendered_Preset(const std::string& presetId,
                                                             const Config& config,
                                                             PresetPreviewRenderer& previews)
    : DeferredImage(config, previews.profiles(), previews.ui())
    , m_previews(previews)
    , m_state(std::make_shared<AsyncState>()) {
    connect(&m_timer, &QTimer::timeout, &m_timer, [this, presetId] { tick(presetId); });
    m_timer.setInterval(kTickMs);
    m_timer.start();
}

DeferredImage_Rendered_Preset::~DeferredImage_Rendered_Preset() {
    {
        // Waits for a callback that has already seen alive set and is posting to this widget; a
        // later one finds it false and posts nothing.
        const std::lock_guard lock(m_state->mutex);
        m_state->alive = false;
    }
    m_timer.stop();
}

void DeferredImage_Rendered_Preset::invalidate() {
    ++m_state->generation;
    m_timer.start();
}

QSize DeferredImage_Rendered_Preset::renderSize() const {
    const float ratio = ui().devicePixelRatio();
    // Fractions are cut off: a width of 101 at a ratio of 1.5 asks for 151 pixels.
    return {static_cast<int>(static_cast<float>(width()) * ratio),
            static_cast<int>(static_cast<float>(height()) * ratio)};
}

void DeferredImage_Rendered_Preset::tick(const std::string& presetId) {
    // The timer keeps running here, so a hidden thumbnail is checked at each tick and rendered
    // once it shows.
    if (visibleRegion().isEmpty()) {
        return;
    }
    const PreviewDocument* document = m_previews.document();
    if (document && document->load_failed()) {
        m_timer.stop();
        setImage(cv::Mat(), LoadError);
        return;
    }
    if (!document || !document->has_current_context() || !m_previews.hasSource()) {
        return;
    }
    // Previews render one at a time; a thumbnail waits for its turn instead of starting another.
    if (m_state->busy || !m_previews.canRender()) {
        return;
    }
    m_timer.stop();
    // Set before renderPreset(), so that a callback running at once does not have its reset
    // overwritten.
    m_state->busy = true;
    const std::uint64_t generation = m_state->generation;
    m_requested = generation;
    const QPointer<DeferredImage_Rendered_Preset> self(this);
    const std::shared_ptr<AsyncState> state = m_state;
    m_previews.renderPreset(
        presetId, renderSize(), [self, state, generation](const cv::Mat& result) {
            state->busy = false;
            const std::lock_guard lock(state->mutex);
            if (!state->alive) {
                return;
            }
            morvanta::rx::post_queued(self.data(), [self, state, generation, result] {
                if (self && state->alive) {
                    self->applyResult(generation, result);
                }
            });
        });
}

void DeferredImage_Rendered_Preset::applyResult(std::uint64_t generation, const cv::Mat& result) {
    if (generation != m_state->generation) {
        // Asked for before the last invalidation: the next tick renders anew, unless a tick
        // already asked for the newest generation while this result was on its way.
        if (m_requested != m_state->generation) {
            m_timer.start();
        }
        return;
    }
    if (result.empty()) {
        setImage(cv::Mat(), NoError);
        return;
    }
    setImage(fromFloatRgba(result), NoError);
}
