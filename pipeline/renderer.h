// The render pipeline of one open document: ten numbered steps in five sequences (loader, full
// loader, crop, viewport, full frame), each on a worker thread of its own, so that a change
// redoes only the steps from its level on and the GUI thread never waits. The whole-image film
// render (step 10) costs seconds on a large image, so it runs only when asked for
// (requestFullframeRender); a change only marks the last one out of date. Entry operations run
// on the GUI thread and each captures a RenderSnapshot, the only GUI-side state the steps read;
// getters on any thread, each holding one buffer's lock for the copy only.
#pragma once

#include "app/edit_renderer.h"
#include "app/edit_settings.h"
#include "pipeline/image_loader.h"
#include "pipeline/render_sequence.h"
#include "pipeline/render_snapshot.h"
#include "pipeline/renderer_handler.h"
#include "pipeline/viewport.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ProcessingGuard;
class MorvantaProcessor;

namespace morvanta::platform {
class CoreAssetsManager;
}

namespace morvanta::processor {
class RenderGraph;
} // namespace morvanta::processor

class Renderer : public std::enable_shared_from_this<Renderer>, public EditRenderer {
public:
    // An empty loader (a raw file) leaves every buffer empty: no load step runs. `handler` hears
    // which images are ready (null: nobody). `capture` is called on the constructing (GUI)
    // thread, then at each entry operation; none captures over `profiles` as a window-less program
    // would (captureRenderSnapshot). Its renders latch `guard` and bind their states over
    // `catalogue`, both of which it keeps: a renderer may be kept until the process exits.
    Renderer(std::shared_ptr<UniLoader> loader, std::string path, int kind,
             std::shared_ptr<RendererHandler> handler, IccProfileManager& profiles,
             std::shared_ptr<ProcessingGuard> guard,
             std::shared_ptr<const morvanta::platform::CoreAssetsManager> catalogue,
             RenderSnapshotSource capture = {});
    // Shuts down before freeing anything.
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void fireLoad(const EditSettings& settings) override;
    void fireRawProcess(const EditSettings& settings) override;
    void fireCrop(CropSettings crop) override;
    void fireRasterSource(const std::string& profileName) override;
    void fireRenderState(const morvanta::State& state) override;
    void storeEdit(const CropSettings& crop, const morvanta::State& state) override;
    void setViewport(const Viewport& viewport);
    void storeViewport(const Viewport& viewport);
    void refreshDisplay();
    // Renders the whole image once for the current edit, unless the last full-frame render is
    // of it already. Cheap when nothing changed; any thread.
    void requestFullframeRender();

    EditSettings getEditSettings() const override;
    // Stops the five sequences and waits for their current steps.
    void shutdown();
    void stop() override;
    bool waitIdle(std::chrono::steady_clock::time_point deadline) override;
    cv::Mat getWorkingSource() const;
    cv::Size getWorkingSourceSize() const;
    QSize workingSourceSize() const override;
    int getSourceBitDepth() const;
    cv::Mat getThumbnailSource() const;
    QImage getViewportSourceImage() const;
    QImage getViewportRenderedImage() const;
    QImage getFullframeSourceImage() const;
    QImage getFullframeRenderedImage() const;
    std::uint64_t viewportGeneration() const { return m_viewportGeneration; }
    // The viewport engine's kept stage outputs and the stages its last finished render ran.
    struct ViewportStages {
        std::size_t keptBytes = 0;
        std::size_t kept = 0;
        std::vector<std::string> lastRun;
        std::vector<double> lastRunMs;
    };
    ViewportStages viewportStages() const;
    // The snapshot of the latest request, which the steps run from now read.
    RenderSnapshot snapshot() const;
    int kind() const override { return m_kind; }

private:
    template <class Call>
    void announce(Call call) const {
        if (m_handler) {
            call(*m_handler);
        }
    }
    struct ImageSlot {
        Viewport viewport;
        cv::Mat image;
        mutable std::mutex mutex;
    };
    // The viewport's source: what its engine renders, with the margin around what is shown.
    struct AreaSlot {
        Viewport viewport;
        ViewArea area;
        mutable std::mutex mutex;
    };
    // A viewport request with its number: a render whose number is not the latest is stale.
    struct ViewportRequest {
        Viewport viewport;
        std::uint64_t number = 0;
    };
    struct DisplaySlot {
        Viewport viewport;
        QImage image;
        mutable std::mutex mutex;
    };

    void loadImage(std::uint64_t);
    void publishLoaded(std::uint64_t generation);
    void loadFull(std::uint64_t);
    void processFull(std::uint64_t generation);
    void makeCroppedSource(const CropSettings& crop);
    void prepareCropped(const CropSettings&);
    void makeViewportedSource(const Viewport& viewport);
    void makeViewportedSourceDisplay(const Viewport& viewport);
    void renderViewported(const Viewport& viewport, std::uint64_t request);
    void makeViewportedRenderedDisplay(const Viewport& viewport);
    void makeFullframeSource(int);
    void makeFullframeRendered(int);
    void invalidateFullframeRender();

    void capture();
    // Every viewport request goes through here, so that a render under way knows it is stale.
    void requestViewport(int start, const Viewport& viewport);
    void publish(const cv::Mat& image);
    void* sourceProfile() const;
    // The shown texels of the viewport's source, or all that its engine renders.
    cv::Mat viewportSourceFor(const Viewport& viewport) const;
    ViewArea viewportAreaFor(const Viewport& viewport) const;
    morvanta::State renderState(const RenderSnapshot& snapshot) const;
    Viewport storedViewport() const;

    std::string m_path;
    const std::shared_ptr<RendererHandler> m_handler;
    IccProfileManager& m_profiles;
    const std::shared_ptr<ProcessingGuard> m_guard;
    const std::shared_ptr<const morvanta::platform::CoreAssetsManager> m_catalogue;
    const cmsHPROFILE m_working;
    RenderSnapshotSource m_capture;
    RenderSnapshot m_snapshot;
    mutable std::mutex m_snapshotMutex;
    EditSettings m_settings;
    mutable std::mutex m_settingsMutex;
    EditSettings m_loaderSettings;
    EditSettings m_fullLoaderSettings;
    std::shared_ptr<UniLoader> m_loader;
    std::shared_ptr<UniLoader> m_fullLoader;
    cv::Mat m_loadedSource;
    mutable std::mutex m_sourceMutex;
    cv::Mat m_croppedSource;
    cv::Mat m_workingSource;
    mutable std::mutex m_workingMutex;
    cv::Mat m_thumbnailSource;
    mutable std::mutex m_thumbnailMutex;
    AreaSlot m_viewportSource;
    DisplaySlot m_viewportSourceDisplay;
    ImageSlot m_viewportRender;
    DisplaySlot m_viewportRenderDisplay;
    QImage m_fullframeSourceDisplay;
    mutable std::mutex m_fullframeSourceMutex;
    QImage m_fullframeRenderDisplay;
    mutable std::mutex m_fullframeRenderMutex;
    int m_kind;
    Viewport m_storedViewport;
    mutable std::mutex m_storedViewportMutex;
    std::atomic<std::uint64_t> m_viewportGeneration{0};
    std::atomic<std::uint64_t> m_viewportRequests{0};
    std::mutex m_viewportRequestMutex;
    ViewportStages m_viewportStages;
    mutable std::mutex m_viewportStagesMutex;
    std::atomic<std::uint64_t> m_loadGeneration{0};
    RenderSequence<std::uint64_t> m_loaderSequence{1};
    RenderSequence<std::uint64_t> m_fullLoaderSequence{1};
    RenderSequence<CropSettings> m_cropSequence{1};
    RenderSequence<ViewportRequest> m_viewportSequence{1};
    // Out of date: a change came since the last full-frame render was asked for. Wanted: the
    // next step 10 renders (otherwise it follows step 9 without a reader and does nothing).
    std::atomic<bool> m_fullframeDirty{true};
    std::atomic<bool> m_fullframeWanted{false};
    RenderSequence<int> m_fullframeSequence{1};
    std::unique_ptr<MorvantaProcessor> m_viewportEngine;
    // Kept across the engines of the view, so a view shown again finds its stages' outputs.
    std::shared_ptr<morvanta::processor::RenderGraph> m_viewportGraph;
    // What the viewport source was made of: the working source's number and the viewport.
    std::string m_viewportSourceName;
    std::uint64_t m_workingGeneration = 0; // under m_workingMutex
};
