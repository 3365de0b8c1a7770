// The document's Renderer as the image view and the scopes read it. Safe from any thread, as
// the renderer's getters are.
#pragma once

#include "ui/editor_view_renderer.h"
#include "ui/scope_engine.h"

#include <memory>

class Renderer;
struct Viewport;

// The renderer's form of the view's request.
Viewport toRendererViewport(const ViewportRequest& request);

class RendererViewSource : public EditorViewRenderer, public ScopeSource {
public:
    explicit RendererViewSource(std::shared_ptr<Renderer> renderer);

    void setViewport(const ViewportRequest& viewport) override;
    void storeViewport(const ViewportRequest& viewport) override;
    void refreshDisplay() override;
    void requestFullframeRender() override;
    QSize getWorkingSourceSize() const override;
    QImage getViewportSourceImage() const override;
    QImage getViewportRenderedImage() const override;
    QImage getFullframeSourceImage() const override;
    QImage getFullframeRenderedImage() const override;
    std::uint64_t viewportGeneration() const override;
    cv::Mat getWorkingSource() const override;

private:
    std::shared_ptr<Renderer> m_renderer;
};
