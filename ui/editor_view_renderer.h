// What the editor image view needs of the document's renderer and of the stores around it. The
// workspace fills these from the edit manager and the UI state store; tests record the calls.
#pragma once

#include "app/ui_state.h"

#include <QImage>
#include <QSize>

#include <cstdint>

// The part of the image on screen and the size it is shown at.
struct ViewportRequest {
    int imageWidth = 0;
    int imageHeight = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float normalizedX = 0.0f;
    float normalizedY = 0.0f;
    float normalizedWidth = 0.0f;
    float normalizedHeight = 0.0f;
    int targetWidth = 0;
    int targetHeight = 0;
    float zoom = 0.0f;

    bool operator==(const ViewportRequest&) const = default;
};

// The document's renderer as the view uses it. The getters return copies and are safe from any
// thread; setViewport and storeViewport advance the viewport generation.
class EditorViewRenderer {
public:
    virtual ~EditorViewRenderer() = default;

    // Stores the viewport and renders it.
    virtual void setViewport(const ViewportRequest& viewport) = 0;
    // Stores the viewport only; the next edit renders into it.
    virtual void storeViewport(const ViewportRequest& viewport) = 0;
    // Converts every display image again for the current display profile.
    virtual void refreshDisplay() = 0;
    // Asks for the whole-image render of the current edit, which is made only on demand; cheap
    // when it is up to date already.
    virtual void requestFullframeRender() = 0;
    virtual QSize getWorkingSourceSize() const = 0;
    virtual QImage getViewportSourceImage() const = 0;
    virtual QImage getViewportRenderedImage() const = 0;
    virtual QImage getFullframeSourceImage() const = 0;
    virtual QImage getFullframeRenderedImage() const = 0;
    virtual std::uint64_t viewportGeneration() const = 0;
};

// The colour under the cursor, in display values.
struct ViewProbe {
    bool valid = false;
    int red = 0;
    int green = 0;
    int blue = 0;
};

// The view's way to the current document and to the shared UI state. GUI thread.
class EditorViewHost {
public:
    virtual ~EditorViewHost() = default;

    // The current document's renderer; null while no image is open.
    virtual EditorViewRenderer* currentRenderer() = 0;
    // The shared UI state as last published.
    virtual UIState uiState() const = 0;
    // Writes the zoom mode into the UI state with the view's change flag raised and publishes
    // it; the view ignores the emission that carries its own flag.
    virtual void publishZoomMode(int mode) = 0;
    virtual void publishProbe(const ViewProbe& probe) = 0;
};
