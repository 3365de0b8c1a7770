// What a renderer tells the edit manager: which of its images is ready. Each renderer is handed
// its handler when it is made; the calls come from render threads and must return at once (the
// handler moves the news to the GUI thread itself).
#pragma once

#include <string>

class Renderer;

class RendererHandler {
public:
    virtual ~RendererHandler() = default;
    virtual void handle_RendererGotSource_JustCropped(Renderer* renderer) = 0;
    virtual void handle_RendererGotViewported_DisplayICC(Renderer* renderer) = 0;
    virtual void handle_RendererGotViewportedRendered_DisplayICC(Renderer* renderer) = 0;
    virtual void handle_RendererGotFullframeSourceImage(Renderer* renderer) = 0;
    virtual void handle_RendererGotFullframeRenderedImage(Renderer* renderer) = 0;
    // The file gave no picture; `message` says why, for the user.
    virtual void handle_RendererLoadFailed(Renderer* renderer, const std::string& message) {
        (void)renderer;
        (void)message;
    }
};
