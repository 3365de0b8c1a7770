/*
 * Runs the film look by handing the work to a render graph. The constructor stores the State, the
 * viewport and a graph that keeps nothing; process then passes them on together with the filter's
 * current textures. A new State from set_state therefore takes effect at the next process call.
 */
#include "pipeline/film_filter.h"

#include "gpu/opencl/texture_holder.h"
#include "pipeline/render_graph.h"
#include "pipeline/tiled_processing.h"

#include <stdexcept>

namespace morvanta::processor {

using Texture = std::shared_ptr<TextureHolder>;

Film::Film(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, const std::shared_ptr<ViewPortHolder>& viewport,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path)
    , m_state(state)
    , m_viewport(viewport)
    , m_graph(
          std::make_unique<RenderGraph>(command_queue, library_path, RenderGraph::Keeps::Nothing))
    , m_wait(wait_until_completed) {
    set_name("Film Filter");
}

// The null viewport marks a full-frame render.
Film::Film(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, bool wait_until_completed, const std::string& library_path)
    : Film(command_queue, state, source, destination, nullptr, wait_until_completed, library_path) {
}

Film::~Film() = default;

void Film::set_state(const State& state) {
    m_state = state;
}

void Film::process(bool /*emplace*/) {
    const Texture source = get_source();
    // A missing source means there is nothing to do, while a missing destination is an error: the
    // caller would otherwise take an unwritten result for a finished one.
    if (!source) {
        return;
    }
    const Texture destination = get_destination();
    if (!destination) {
        throw std::runtime_error("Film Filter has no destination texture");
    }
    // Nothing is kept, so the region's text need not tell one source from another.
    m_graph->render(m_state, source, "one render", m_viewport, {}, destination);
    // The graph is not given the wait flag, so the waiting is done here, once its work has been
    // submitted. Without the flag, process may return before the destination is filled.
    if (m_wait) {
        waitForTexture(get_command_queue(), destination);
    }
}

} // namespace morvanta::processor
