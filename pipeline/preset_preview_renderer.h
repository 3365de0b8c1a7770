// Renders the presets panel's previews: the current document's thumbnail source with a preset's
// look, one preview at a time on the background pool. The source and its per-size copies
// belong to the GUI thread; a worker owns copies of what it renders.
#pragma once

#include "app/edit_settings.h"

#include <QSize>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct ProcessingGuard;
class IccProfileManager;
class PresetsManager;
class UIStateManager;

namespace morvanta::platform {
class CoreAssetsManager;
}

// What the previews ask of the document being edited.
class PreviewDocument {
public:
    virtual ~PreviewDocument() = default;
    virtual bool has_current_context() const = 0;
    // Empty without an open document.
    virtual std::optional<EditSettings> current_edit_settings() const = 0;
    // The document's file gave no picture: no preview source will come.
    virtual bool load_failed() const { return false; }
};

class PresetPreviewRenderer {
public:
    // Float RGBA in the working colour space, or empty when there is nothing to show.
    using Callback = std::function<void(const cv::Mat&)>;

    // The presets of `presets` over the document whose thumbnail it renders; no document:
    // previews keep no locked record and the thumbnails wait for one.
    // The previews' workers latch `guard`, stop on its shut-down flag and bind their states over
    // `catalogue`; they keep both, as they may end after the renderer.
    PresetPreviewRenderer(PresetsManager& presets, IccProfileManager& profiles,
                          std::shared_ptr<ProcessingGuard> guard,
                          std::shared_ptr<const morvanta::platform::CoreAssetsManager> catalogue,
                          std::shared_ptr<const PreviewDocument> document = nullptr);
    ~PresetPreviewRenderer();
    PresetPreviewRenderer(const PresetPreviewRenderer&) = delete;
    PresetPreviewRenderer& operator=(const PresetPreviewRenderer&) = delete;

    // The profiles the previews are rendered for and shown with.
    IccProfileManager& profiles() const { return m_profiles; }
    // The UI state store of the presets: the locked records, the screen and its pixel ratio.
    UIStateManager& ui() const { return m_ui; }

    // Null without a document.
    const PreviewDocument* document() const { return m_document.get(); }

    // A new thumbnail source; the per-size copies of the old one are dropped.
    void setSource(const cv::Mat& image);
    bool hasSource() const { return !m_source.empty(); }
    // Processing is possible, no shut-down, no preview running and a source is set.
    bool canRender() const;
    int busy() const { return m_counts->busy; }
    // Previews rendered and handed to their callback since this renderer was made.
    std::size_t finished() const { return m_counts->finished; }
    std::size_t sizedSourceCount() const { return m_sized.size(); }

    // The callback runs at once on this thread when the answer needs no render (unknown preset,
    // the original, no source), else on the worker thread. GUI thread: the render's snapshot is
    // captured here.
    void renderPreset(const std::string& id, QSize size, Callback callback);
    void renderState(cv::Mat image, morvanta::State state, Callback callback);

    // The State a preview of the preset renders: the preset's, with the document's locked
    // records, shrunk for the small size. Empty for an unknown id.
    std::optional<morvanta::State> previewState(const std::string& id);
    // The shrink of the size-dependent effects for a small preview.
    static void shrinkForPreview(morvanta::State& state);

private:
    cv::Mat getSourceForSize(QSize size);

    // Shared with the workers, which may end after the renderer.
    struct Counts {
        std::atomic<int> busy{0};
        std::atomic<std::size_t> finished{0};
    };

    const int m_limit = 1;
    PresetsManager& m_presets;
    UIStateManager& m_ui;
    IccProfileManager& m_profiles;
    const std::shared_ptr<ProcessingGuard> m_guard;
    const std::shared_ptr<const morvanta::platform::CoreAssetsManager> m_catalogue;
    const std::shared_ptr<const PreviewDocument> m_document;
    const std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    cv::Mat m_source;
    std::map<std::pair<int, int>, cv::Mat> m_sized;
};
