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

// What the previews ask of the edit manager, which installs it at start-up.
class PreviewDocument {
public:
    virtual ~PreviewDocument() = default;
    virtual bool has_current_context() const = 0;
    // Empty without an open document.
    virtual std::optional<EditSettings> current_edit_settings() const = 0;
    // The document's file gave no picture: no preview source will come.
    virtual bool load_failed() const { return false; }
};

void installPreviewDocument(std::shared_ptr<PreviewDocument> document);
std::shared_ptr<PreviewDocument> previewDocument();

class PresetPreviewRenderer {
public:
    // Float RGBA in the working colour space, or empty when there is nothing to show.
    using Callback = std::function<void(const cv::Mat&)>;

    static PresetPreviewRenderer& instance();
    PresetPreviewRenderer();

    // A new thumbnail source; the per-size copies of the old one are dropped.
    void setSource(const cv::Mat& image);
    bool hasSource() const { return !m_source.empty(); }
    // Processing is possible, no shut-down, no preview running and a source is set.
    bool canRender() const;
    int busy() const { return m_busy; }
    // Previews rendered and handed to their callback since the process started.
    std::size_t finished() const { return m_finished; }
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

    const int m_limit = 1;
    std::atomic<int> m_busy{0};
    std::atomic<std::size_t> m_finished{0};
    cv::Mat m_source;
    std::map<std::pair<int, int>, cv::Mat> m_sized;
};
