#include "pipeline/film_filter.h"

#include "pipeline/film_base.h"
#include "pipeline/film_post.h"

namespace morvanta::processor {

using Texture = std::shared_ptr<TextureHolder>;

Film::Film(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, const std::shared_ptr<ViewPortHolder>& viewport,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
    m_base = std::make_shared<Base>(command_queue, state, source, destination, wait_until_completed,
                                    library_path);
    m_post = std::make_shared<Post>(command_queue, state, source, source, destination,
                                    wait_until_completed, library_path);
    set_name("Film Filter");
    add(m_base, true, true);
    add(m_post, true, true);
    m_base->set_viewport_holder(viewport);
    set_state(state);
}

Film::Film(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, bool wait_until_completed, const std::string& library_path)
    : Film(command_queue, state, source, destination, nullptr, wait_until_completed, library_path) {
}

Film::~Film() {
    m_post.reset();
    m_base.reset();
}

void Film::set_state(const State& state) {
    m_base->update(state);
    m_post->update(state);
}

void Film::set_source(const Texture& source) {
    Filter::set_source(source);
    m_post->set_original(source);
}

} // namespace morvanta::processor
