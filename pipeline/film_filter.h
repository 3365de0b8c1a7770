// The whole film look as one filter over the render graph, keeping nothing between renders: the
// whole frame, a tile and the warm-up run the chain the view runs. One per render.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/filter.h"
#include "gpu/framework/view_port_holder.h"

#include <memory>
#include <string>

namespace morvanta::processor {

class RenderGraph;

class Film : public Filter {
public:
    // `viewport` places the textures in the full frame; empty for a full-frame render.
    Film(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination,
         const std::shared_ptr<ViewPortHolder>& viewport, bool wait_until_completed,
         const std::string& library_path);
    Film(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Film() override;

    void set_state(const State& state);
    // Renders the source into the destination; a kernel's exception ends the render.
    void process(bool emplace) override;
    using Filter::process;

    // The stages of the last render, the output chain last as "Post Filter".
    const RenderGraph& graph() const { return *m_graph; }

private:
    State m_state;
    std::shared_ptr<ViewPortHolder> m_viewport;
    std::unique_ptr<RenderGraph> m_graph;
    bool m_wait;
};

} // namespace morvanta::processor
