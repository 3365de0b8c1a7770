// A document for the image view whose every full-frame picture is one still image.
#pragma once

#include "ui/editor_view_renderer.h"

// Source and rendered full frame are the same picture, and the working size follows it, so a test
// need only set the image. Requests do nothing, so the test must announce finished frames.
struct StillRenderer : EditorViewRenderer {
    QImage image;
    void setViewport(const ViewportRequest&) override {}
    void storeViewport(const ViewportRequest&) override {}
    void refreshDisplay() override {}
    void requestFullframeRender() override {}
    QSize getWorkingSourceSize() const override { return image.size(); }
    // A null image: no viewport picture exists here.
    QImage getViewportSourceImage() const override { return {}; }
    QImage getViewportRenderedImage() const override { return {}; }
    QImage getFullframeSourceImage() const override { return image; }
    QImage getFullframeRenderedImage() const override { return image; }
    std::uint64_t viewportGeneration() const override { return 0; }
};
