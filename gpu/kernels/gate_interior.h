// What another stage of the chain draws on the picture inside the film gate: the gate places the
// picture in its window, has it drawn on, then lays its border over it. The gate hands over only
// where it put the picture, so it knows nothing of what is drawn.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

struct TextureHolder;
class ViewPortHolder;

// Where the gate put the picture, in the picture's own orientation.
struct GatePlacement {
    float lens_zoom = 1.0f;
    // The picture centre's shift by the window alone (the user's offset taken out), in frame
    // widths and heights.
    float x = 0.0f;
    float y = 0.0f;
    // Turned a quarter to stand in a sideways gate.
    bool portrait = false;
};

class GateInterior {
public:
    GateInterior() = default;
    GateInterior(const GateInterior&) = delete;
    GateInterior& operator=(const GateInterior&) = delete;
    virtual ~GateInterior() = default;

    // Whether there is anything to draw; the gate then does not call the others.
    virtual bool draws() const = 0;
    // On the picture the gate has placed, into `destination` of its size, which may be the
    // picture itself. The gate keeps a placed picture across renders, so it hands it over to be
    // read only.
    virtual void draw_placed(const void* command_queue,
                             const std::shared_ptr<TextureHolder>& picture,
                             const std::shared_ptr<TextureHolder>& destination,
                             const GatePlacement& placement, bool wait_until_completed,
                             const std::string& library_path) const = 0;
    // draw_placed with the gate's frame laid over it in the same pass, as OverscanOverlayKernel
    // lays it (opaque, unflipped, centred on the picture): into `destination`, the part of the
    // picture from (left, top) on, never the picture itself. False when the interior cannot;
    // the gate then draws and lays the frame in two passes.
    virtual bool draw_placed_framed(const void* /*command_queue*/,
                                    const std::shared_ptr<TextureHolder>& /*picture*/,
                                    const std::shared_ptr<TextureHolder>& /*frame*/,
                                    const std::shared_ptr<TextureHolder>& /*destination*/,
                                    std::size_t /*left*/, std::size_t /*top*/,
                                    const GatePlacement& /*placement*/,
                                    bool /*wait_until_completed*/,
                                    const std::string& /*library_path*/) const {
        return false;
    }
    // With no gate drawn: from source to destination over the region, as the stage would alone.
    virtual void draw(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination,
                      const std::shared_ptr<ViewPortHolder>& viewport, bool wait_until_completed,
                      const std::string& library_path) const = 0;
};

} // namespace morvanta
