/*
 * Turns the effect table into a running chain of kernels. The constructor walks the rows, makes a
 * kernel for each row the State calls for, then connects kernels that need another's side output.
 * Afterwards update pushes a State through the same stages. Each stage pairs its row with its
 * kernel, so the code here knows no effect by name.
 */
#include "pipeline/film_base.h"

#include "gpu/framework/kernel.h"

#include <algorithm>
#include <utility>

namespace morvanta::processor {

using Texture = std::shared_ptr<TextureHolder>;

Base::Base(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, bool wait_until_completed, const std::string& library_path)
    : FilmChain(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Base Filter");
    build(state, {command_queue, wait_until_completed, library_path});
}

Base::~Base() = default;

void Base::build(const State& state, const effects::Wiring& wiring) {
    for (const effects::Effect& row : effects::chain()) {
        if (!row.built(state)) {
            continue;
        }
        auto kernel = row.make(wiring, state);
        append(std::string(row.name), kernel, row.initially_on(state));
        // The row's address is kept, so the table behind effects::chain() has to outlive this
        // filter. The kernel is moved only here, after append has taken its own reference.
        m_stages.push_back({&row, std::move(kernel)});
    }
    // Wiring waits until the stages are complete, because wire searches the whole list for a
    // publisher and copies kernel pointers out of it.
    wire();
}

void Base::wire() {
    for (const Stage& consumer : m_stages) {
        if (consumer.row->reads == effects::SideInput::None) {
            continue;
        }
        const auto publisher = std::ranges::find_if(m_stages, [&](const Stage& stage) {
            return stage.row->publishes == consumer.row->reads;
        });
        // The publishing effect may not have been built for this State; its consumer then stays in
        // the chain without a side input.
        if (publisher == m_stages.end()) {
            continue;
        }
        // Weak: the publisher must not keep a consumer alive, nor the other way round.
        std::weak_ptr<Kernel> target = consumer.kernel;
        // The callback copies `take` and the weak pointer rather than referring to the Stage, so
        // it does not depend on m_stages staying in place. If the consumer is already gone, the
        // value is dropped.
        publisher->row->publish(*publisher->kernel, [target, take = consumer.row->take](
                                                        const effects::SideValue& input) {
            if (const auto kernel = target.lock()) {
                take(*kernel, input);
            }
        });
    }
}

void Base::set_viewport_holder(const std::shared_ptr<ViewPortHolder>& viewport) {
    m_viewport = viewport;
}

void Base::update(const State& state) {
    for (const Stage& stage : m_stages) {
        const effects::Effect& row = *stage.row;
        // A row without an `updated` test is refreshed on each call. When the test says no, the
        // kernel keeps both its parameters and its switch from before.
        if (row.updated && !row.updated(state)) {
            continue;
        }
        // The gate cuts its output back to the region being rendered, so the effects after it
        // work on the region of the frame as they do without it.
        if (row.region != effects::Region::None) {
            // The viewport goes in before row.update runs, so the row's update already finds the
            // kernel with its region. This is why set_viewport_holder has to come before update.
            stage.kernel->set_viewport(m_viewport);
        }
        // The row's update does two jobs: it loads the State into the kernel and returns whether
        // the stage should run.
        enable(stage.kernel, row.update(*stage.kernel, state));
    }
}

} // namespace morvanta::processor
