/*
 * Forwards the calls of the image view and the scopes to one shared Renderer, translating types on
 * the way. Viewport requests are copied into the renderer's own struct, and the working size goes
 * from cv::Size to QSize; images, the generation count and the refresh requests pass through as
 * they are. No state is kept besides the shared pointer.
 */
#include "ui/renderer_view_source.h"

#include "pipeline/renderer.h"
#include "pipeline/viewport.h"

// Copies field by field with no scaling, clamping or checks, so a field added to ViewportRequest
// reaches the renderer only if it is copied here too.
Viewport toRendererViewport(const ViewportRequest& request) {
    Viewport viewport;
    viewport.image_width = request.imageWidth;
    viewport.image_height = request.imageHeight;
    viewport.x = request.x;
    viewport.y = request.y;
    viewport.width = request.width;
    viewport.height = request.height;
    viewport.norm_x = request.normalizedX;
    viewport.norm_y = request.normalizedY;
    viewport.norm_width = request.normalizedWidth;
    viewport.norm_height = request.normalizedHeight;
    viewport.target_width = request.targetWidth;
    viewport.target_height = request.targetHeight;
    // The view's zoom is device pixels per image pixel.
    viewport.scale = request.zoom;
    return viewport;
}

// `renderer` must not be null, since every forwarding method dereferences it unchecked. Shared
// ownership keeps it alive as long as this object.
RendererViewSource::RendererViewSource(std::shared_ptr<Renderer> renderer)
    : m_renderer(std::move(renderer)) {}

void RendererViewSource::setViewport(const ViewportRequest& viewport) {
    m_renderer->setViewport(toRendererViewport(viewport));
}

void RendererViewSource::storeViewport(const ViewportRequest& viewport) {
    m_renderer->storeViewport(toRendererViewport(viewport));
}

void RendererViewSource::refreshDisplay() {
    m_renderer->refreshDisplay();
}

void RendererViewSource::requestFullframeRender() {
    m_renderer->requestFullframeRender();
}

QSize RendererViewSource::getWorkingSourceSize() const {
    const cv::Size size = m_renderer->getWorkingSourceSize();
    return {size.width, size.height};
}

QImage RendererViewSource::getViewportSourceImage() const {
    return m_renderer->getViewportSourceImage();
}

QImage RendererViewSource::getViewportRenderedImage() const {
    return m_renderer->getViewportRenderedImage();
}

QImage RendererViewSource::getFullframeSourceImage() const {
    return m_renderer->getFullframeSourceImage();
}

QImage RendererViewSource::getFullframeRenderedImage() const {
    return m_renderer->getFullframeRenderedImage();
}

std::uint64_t RendererViewSource::viewportGeneration() const {
    return m_renderer->viewportGeneration();
}

cv::Mat RendererViewSource::getWorkingSource() const {
    return m_renderer->getWorkingSource();
}
