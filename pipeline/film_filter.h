// The whole film look as one filter: the Base chain, then the Post chain. One per render.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/filter.h"
#include "gpu/framework/view_port_holder.h"

#include <memory>
#include <string>

namespace morvanta::processor {

class Base;
class Post;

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
    // The output blend follows the new source.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

    const std::shared_ptr<Base>& base() const { return m_base; }
    const std::shared_ptr<Post>& post() const { return m_post; }

private:
    std::shared_ptr<Base> m_base;
    std::shared_ptr<Post> m_post;
};

} // namespace morvanta::processor
