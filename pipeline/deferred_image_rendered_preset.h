// One preset's thumbnail in the presets panel: the current document rendered with the preset's
// look, asked for on a 100 ms timer while visible, with results of an older invalidation dropped.
// GUI thread; render callbacks may come from the preview worker.
#pragma once

#include "pipeline/deferred_image.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class PresetPreviewRenderer;

class DeferredImage_Rendered_Preset : public DeferredImage {
    Q_OBJECT
public:
    struct AsyncState {
        std::mutex mutex;
        std::atomic<bool> alive{true};
        std::atomic<bool> busy{false};
        std::atomic<std::uint64_t> generation{0};
    };

    // `previews` renders it and outlives it.
    DeferredImage_Rendered_Preset(const std::string& presetId, const Config& config,
                                  PresetPreviewRenderer& previews);
    ~DeferredImage_Rendered_Preset() override;

    // Renders again with a new generation.
    void invalidate();
    // The size the next render asks for: the widget's size in device pixels.
    QSize renderSize() const;

private:
    void tick(const std::string& presetId);
    void applyResult(std::uint64_t generation, const cv::Mat& result);

    PresetPreviewRenderer& m_previews;
    QTimer m_timer;
    std::shared_ptr<AsyncState> m_state;
    // The generation of the last request made; GUI thread only.
    std::optional<std::uint64_t> m_requested;
};
