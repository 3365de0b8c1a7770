// The film chain of one render, made from the rows of film/effects: a State's include flags
// decide which stages are built, in the rows' order; update pushes the State into them and
// switches them by its enabled flags. Built anew for every render; one thread at a time.
#pragma once

#include "core/states/state.h"
#include "film/effects/effects.h"
#include "gpu/framework/view_port_holder.h"
#include "pipeline/film_chain.h"

#include <memory>
#include <string>
#include <vector>

namespace morvanta::processor {

class Base : public FilmChain {
public:
    // Every kernel gets the queue, wait flag and library path and no textures: the filter binds
    // them when it runs. A kernel constructor's exception ends the construction.
    Base(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Base() override;

    // May be empty (a full-frame render). Set before update.
    void set_viewport_holder(const std::shared_ptr<ViewPortHolder>& viewport);
    // Never adds or removes a kernel.
    void update(const State& state);

private:
    struct Stage {
        const effects::Effect* row;
        std::shared_ptr<Kernel> kernel;
    };

    void build(const State& state, const effects::Wiring& wiring);
    // Hands each stage's side inputs over from the stage that publishes them.
    void wire();

    std::vector<Stage> m_stages;
    std::shared_ptr<ViewPortHolder> m_viewport;
};

} // namespace morvanta::processor
