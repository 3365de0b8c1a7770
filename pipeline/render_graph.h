// The viewport's film look as a graph of nodes, one per built stage of the effect table and one
// for the output chain, kept from render to render while the set of built stages stays. Each
// node's output is kept under the full text of what made it (the region, its input's key, its
// records and switch), so a change reruns from the first node whose key changed; a newer request
// stops a render between two nodes. One thread at a time.
#pragma once

#include "core/states/state.h"
#include "film/effects/effects.h"
#include "gpu/framework/texture_budget_map.h"
#include "gpu/framework/view_port_holder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta {
class Kernel;
struct TextureHolder;
} // namespace morvanta

namespace morvanta::platform {
class CoreAssetsManager;
} // namespace morvanta::platform

namespace morvanta::processor {

class Post;

// What the kept outputs of a graph hold at most until its owner sets its budget from the
// settings: the outputs of a whole chain twice over at a 1600 x 1000 view.
inline constexpr std::size_t kDefaultStageCacheBytes = std::size_t{1024} << 20;

// Hands the gate cache the state's gate, which starts decoding the picture its first render
// draws; the render itself does the same, so calling it when a photo opens with its state only
// moves the decode ahead, overlapping the photo's read and the program's load. Any thread.
void start_gate_decode(const State& state);

// Loads the film and print profiles the state's first render reads (the package's decryption and
// the converted LUTs from disk) into the film profile cache, each profile on a thread of its own
// and a queue of the chosen device; the render then finds them there. The same output either way:
// the render builds any it does not find. Nothing without a chosen device. A load started before is
// joined first. The folders come from `catalogue`, read on the calling thread.
void start_profile_loads(const State& state, const platform::CoreAssetsManager& catalogue);
// Joins the load start_profile_loads started; the program's end calls it before the driver goes.
void finish_profile_loads();

class RenderGraph {
public:
    using Texture = std::shared_ptr<TextureHolder>;

    // What a graph keeps of its stage outputs: those within the bound (the view, rendered again
    // and again), or none (a whole frame or a tile, rendered once).
    enum class Keeps { Bounded, Nothing };

    RenderGraph(const void* command_queue, std::string library_path, Keeps keeps = Keeps::Bounded);
    ~RenderGraph();
    RenderGraph(const RenderGraph&) = delete;
    RenderGraph& operator=(const RenderGraph&) = delete;

    // Renders `source`, which `region` names (the same text must mean the same texels), and
    // returns the output, which the caller only reads. Null when `cancelled` said so at a node
    // boundary: what was finished stays kept, nothing else is returned. Throws what the kernels
    // throw; the node that threw is built anew next time. Given a `destination` of the source's
    // shape, the output is written there (never kept) and it is returned.
    Texture render(const State& state, const Texture& source, const std::string& region,
                   const std::shared_ptr<ViewPortHolder>& viewport,
                   const std::function<bool()>& cancelled = {},
                   const Texture& destination = nullptr);

    const void* queue() const { return m_queue; }
    // The nodes of the chain, in order; the output chain is "Post Filter".
    std::vector<std::string> names() const;
    // The nodes the last render ran, in order, and the milliseconds each took: from when it could
    // start (its enqueue, or the end of the node before, the later) to its end. A stream
    // transform run inside the output blend's pass is not listed apart.
    const std::vector<std::string>& last_run() const { return m_lastRun; }
    const std::vector<double>& last_run_ms() const { return m_lastRunMs; }
    // The kept outputs (textures and side outputs) in bytes, never above the budget.
    std::size_t kept_bytes() const { return m_kept.bytes(); }
    std::size_t kept_count() const { return m_kept.size(); }
    // What a graph that keeps its outputs may keep: kDefaultStageCacheBytes until set.
    std::size_t budget() const { return m_kept.budget(); }
    void set_budget(std::size_t bytes) { m_kept.set_budget(bytes); }
    // Forgets every kept output: the next render runs each enabled stage.
    void drop_kept() { m_kept.clear(); }

private:
    using Texts = std::vector<std::pair<std::string_view, std::string>>;
    struct Node {
        const effects::Effect* row = nullptr; // null for the output chain
        std::shared_ptr<Kernel> kernel;
        std::shared_ptr<Post> post;
        // The records the kernel was made with; a change makes it anew, as a new chain would.
        std::string made_with;
        bool enabled = false;
    };
    struct Kept {
        Texture output;
        Texture side; // what the node published (the gate's mask), if anything
    };

    void build(const State& state);
    void make(Node& node, const State& state, const Texture& source);
    void forget(Node& node);
    // Brings the node up to the State as a chain made for it would be; returns the text its
    // records and switch add to the key.
    std::string prepare(Node& node, const State& state, const Texture& source,
                        const std::shared_ptr<ViewPortHolder>& viewport, Texts& texts);
    // Whether the next enabled node after `index` is the output chain, starting with its blend.
    bool joins_blend(std::ptrdiff_t index) const;
    // What a node follows: the JSON of its records, each written once per render into `texts`,
    // and the state of its outside inputs.
    std::string records(effects::Depends depends, const State& state, Texts& texts);

    const void* m_queue;
    std::string m_library;
    Keeps m_keeps;
    std::string m_topology;
    std::vector<Node> m_nodes;
    TextureBudgetMap<std::string, Kept> m_kept;
    // The side inputs published during this render, for the nodes after their publisher.
    std::map<effects::SideInput, effects::SideValue> m_published;
    // Those a node hands over when it is made (what a stage draws inside the gate); they stay
    // while the topology does.
    std::map<effects::SideInput, effects::SideValue> m_handed;
    bool m_making = false;
    bool m_preparing = false;
    std::vector<std::string> m_lastRun;
    std::vector<double> m_lastRunMs;
    std::uint64_t m_unkeyable = 0;
};

} // namespace morvanta::processor
