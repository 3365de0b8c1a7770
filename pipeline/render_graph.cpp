#include "pipeline/render_graph.h"

#include "core/states/hash.h"
#include "core/states/json.h"
#include "core/states/state_records.h"
#include "film/effects/grain/grain_row.h"
#include "film/overscan/gates_cache.h"
#include "film/resources/gate_repo.h"
#include "gpu/framework/device_manager.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/framework/transform_direction.h"
#include "gpu/kernels/film_profile.h"
#include "gpu/kernels/patch_params_cache.h"
#include "gpu/kernels/profile_key.h"
#include "gpu/kernels/profile_package_path.h"
#include "gpu/opencl/queue_mark.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_post.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace morvanta::processor {

namespace {

constexpr const char* kPostName = "Post Filter";
// The records the output chain follows: its blend and overlays, the gate weave, and the input
// space its overlays decode and encode.
constexpr effects::Depends kPostRecords =
    effects::Record::output | effects::Record::gate_weave | effects::Record::input;

template <class T>
std::string json_of(const T& record, const char* name) {
    auto text = record_to_json(record, name);
    if (!text) {
        throw std::invalid_argument(text.error().message());
    }
    return std::move(*text);
}

// A package the updater replaced at the same path holds another profile: its size and time
// belong to the key beside the path.
std::string package_stamp(const states::ProfileRef& profile) {
    if (profile.local_path.empty()) {
        return {};
    }
    const std::string path = profile.full_path();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return " package " + path + " unreadable";
    }
    const auto time = std::filesystem::last_write_time(path, error);
    return " package " + path + " " + std::to_string(size) + " " +
           std::to_string(error ? 0 : time.time_since_epoch().count());
}

// The JSON of one State record.
std::string record_json(effects::Record record, const State& s) {
    const std::string_view name = effects::record_name(record);
    std::optional<std::string> text;
    states::for_each_state_record(s, [&](const char* member, const auto& part) {
        if (!text && name == member) {
            text = json_of(part, member);
        }
    });
    if (!text) {
        throw std::logic_error("no State record named \"" + std::string(name) + "\"");
    }
    return std::move(*text);
}

// What an input from outside the State holds now.
std::string outside_text(effects::Outside input, const State& s) {
    switch (input) {
    case effects::Outside::FrozenDamage:
        return std::to_string(impl::patch_params_cache::generation(get_patch_params_cache()));
    case effects::Outside::GateVariant: {
        // The cache rebuilds for the first gate drawn with this record: read after that, or the
        // next render of the same gate would find another generation and place its layer anew.
        start_gate_decode(s);
        return std::to_string(impl::gates_cache_instance()->generation());
    }
    case effects::Outside::ProfilePackages:
        return package_stamp(s.input.camera.profile) + package_stamp(s.film.profile) +
               package_stamp(s.print_options.print_media.profile);
    }
    return {};
}

} // namespace

void start_gate_decode(const State& state) {
    if (!state.overscan.enabled) {
        return;
    }
    if (const auto& bundle = get_bundle(*gate_repo(), fnv1a_64(state.overscan.id))) {
        const auto& cache = impl::gates_cache_instance();
        cache->set_bundle(bundle);
        cache->set_state(state.overscan);
    }
}

namespace {

// The profile loads started at the last open; joined by the next open and at the program's end.
std::mutex g_profile_load_lock;
std::vector<std::thread> g_profile_loads;

// Into the film profile cache under the key the film stages look up: the film's and the print's
// LUTs with the state's input space, no direction. A profile that fails here is not cached: the
// render tries it again and reports it.
void load_profile(const states::FilmProfile& record, const states::ColorSpace& space) {
    DeviceManager& manager = DeviceManager::instance();
    const void* queue = manager.acquireCommandQueue();
    if (!queue) {
        return;
    }
    try {
        const states::ProfileRef& reference = record.profile;
        FilmProfile::from_cache(film_profile_cache(), queue, profile_package_path(reference),
                                reference.get_cache_dir_path(), profile_key(), space, MVNT_None);
    } catch (...) {
    }
    manager.releaseCommandQueue(queue);
}

void join_profile_loads() {
    for (std::thread& load : g_profile_loads) {
        load.join();
    }
    g_profile_loads.clear();
}

} // namespace

void start_profile_loads(const State& state, const platform::CoreAssetsManager& catalogue) {
    const bool film = state.film.enabled;
    const bool print = state.print_options.enabled;
    if (!film && !print) {
        return;
    }
    DeviceManager& devices = DeviceManager::instance();
    // Without a chosen device there is nothing to load onto, and the render says so itself.
    if (devices.selectedDeviceIndex() < 0) {
        return;
    }
    // The folders the engine gives the film's reference before each render.
    states::FilmProfile film_record = state.film;
    film_record.profile.set_cache_dir_path(catalogue.film_luts_cache_dir());
    film_record.profile.set_storage_dir_path(catalogue.container_dir());
    const std::lock_guard hold(g_profile_load_lock);
    join_profile_loads();
    // Side by side: each is a file's read and deciphering, then its LUTs' upload.
    if (film) {
        g_profile_loads.emplace_back(load_profile, std::move(film_record), state.input.space);
    }
    if (print) {
        g_profile_loads.emplace_back(load_profile, state.print_options.print_media,
                                     state.input.space);
    }
}

void finish_profile_loads() {
    const std::lock_guard hold(g_profile_load_lock);
    join_profile_loads();
}

RenderGraph::RenderGraph(const void* command_queue, std::string library_path, Keeps keeps)
    : m_queue(command_queue)
    , m_library(std::move(library_path))
    , m_keeps(keeps)
    , m_kept(keeps == Keeps::Bounded ? kDefaultStageCacheBytes : 0) {}

RenderGraph::~RenderGraph() = default;

void RenderGraph::forget(Node& node) {
    // A graph that keeps nothing renders once: a stage that has run lets go of its input, its
    // output and its working textures, so a frame holds a few planes at a time, not one per stage.
    node.kernel.reset();
    node.post.reset();
    node.made_with.clear();
}

bool RenderGraph::joins_blend(std::ptrdiff_t index) const {
    const auto next = std::find_if(m_nodes.begin() + index + 1, m_nodes.end(),
                                   [](const Node& node) { return node.enabled; });
    return next != m_nodes.end() && !next->row && next->post && next->post->blends();
}

std::vector<std::string> RenderGraph::names() const {
    std::vector<std::string> names;
    for (const Node& node : m_nodes) {
        names.emplace_back(node.row ? std::string(node.row->name) : kPostName);
    }
    return names;
}

std::string RenderGraph::records(effects::Depends depends, const State& state, Texts& texts) {
    std::string text;
    for (std::size_t i = 0; i < effects::kRecordCount; ++i) {
        const auto record = static_cast<effects::Record>(i);
        if (!depends.has(record)) {
            continue;
        }
        const std::string_view name = effects::record_name(record);
        auto known = std::ranges::find(texts, name, &Texts::value_type::first);
        if (known == texts.end()) {
            std::string json;
            try {
                json = record_json(record, state);
            } catch (const std::invalid_argument&) {
                // A record that cannot be written (a non-finite value) matches nothing kept.
                json = "unwritable " + std::to_string(++m_unkeyable);
            }
            texts.emplace_back(name, std::move(json));
            known = std::prev(texts.end());
        }
        text += known->second;
    }
    for (std::size_t i = 0; i < effects::kOutsideCount; ++i) {
        const auto input = static_cast<effects::Outside>(i);
        if (depends.has(input)) {
            text += ' ';
            text += effects::outside_name(input);
            text += ' ';
            text += outside_text(input, state);
        }
    }
    return text;
}

void RenderGraph::build(const State& state) {
    std::string topology;
    for (const effects::Effect& row : effects::chain()) {
        if (row.built(state)) {
            topology += row.name;
            topology += '\n';
        }
    }
    if (topology == m_topology && !m_nodes.empty()) {
        return;
    }
    // The kept outputs stay: their keys name every stage that made them.
    m_topology = std::move(topology);
    m_nodes.clear();
    m_handed.clear();
    for (const effects::Effect& row : effects::chain()) {
        if (row.built(state)) {
            Node& node = m_nodes.emplace_back();
            node.row = &row;
        }
    }
    m_nodes.emplace_back();
}

void RenderGraph::make(Node& node, const State& state, const Texture& source) {
    if (!node.row) {
        node.post =
            std::make_shared<Post>(m_queue, state, source, source, nullptr, false, m_library);
        return;
    }
    const effects::Effect& row = *node.row;
    node.kernel = row.make({m_queue, false, m_library}, state);
    node.enabled = row.initially_on(state);
    if (row.publish) {
        // A value given during the hand-over belongs to the build, one given later to a render.
        m_making = true;
        row.publish(*node.kernel, [this, side = row.publishes](const effects::SideValue& value) {
            if (m_making) {
                m_handed[side] = value;
            } else if (!m_preparing) {
                m_published[side] = value;
            }
        });
        m_making = false;
    }
}

std::string RenderGraph::prepare(Node& node, const State& state, const Texture& source,
                                 const std::shared_ptr<ViewPortHolder>& viewport, Texts& texts) {
    if (!node.row) {
        const std::string text = records(kPostRecords, state, texts);
        if (text != node.made_with || !node.post) {
            node.made_with.clear();
            make(node, state, source);
            node.made_with = text;
        }
        node.post->set_original(source);
        node.post->update(state);
        node.enabled = std::ranges::any_of(node.post->items(), &FilmChain::Item::enabled);
        return std::string(kPostName) + ':' + text;
    }
    const effects::Effect& row = *node.row;
    const bool updated = !row.updated || row.updated(state);
    // A stage the State does not reach keeps what it was made with, as in a chain made anew.
    const std::string text = records(row.depends, state, texts) + (updated ? "" : "~");
    const std::string made =
        row.made_from.empty() ? text : records(row.made_from, state, texts) + (updated ? "" : "~");
    if (made != node.made_with || !node.kernel) {
        node.made_with.clear();
        make(node, state, source);
        node.made_with = made;
    }
    if (updated) {
        // As the chain does: the gate cuts its output back to the region, so the effects after
        // it see the region of the frame as they do without it.
        node.kernel->set_viewport(row.region != effects::Region::None ? viewport : nullptr);
        node.enabled = row.update(*node.kernel, state);
    }
    const bool placed = node.kernel->get_viewport() != nullptr;
    return std::string(row.name) + (placed ? "@:" : ":") + text;
}

RenderGraph::Texture RenderGraph::render(const State& state, const Texture& source,
                                         const std::string& region,
                                         const std::shared_ptr<ViewPortHolder>& viewport,
                                         const std::function<bool()>& cancelled,
                                         const Texture& destination) {
    m_lastRun.clear();
    m_lastRunMs.clear();
    if (!source) {
        return nullptr;
    }
    build(state);
    // With nothing kept every enabled node runs: each is enqueued as soon as the next enabled one
    // is made ready, so the device runs the chain while the host makes the rest.
    const bool fresh = m_kept.size() == 0;
    if (fresh) {
        // The device generates the grain's field while the host makes the stages before it.
        effects::generate_film_grain_ahead(state, m_queue, source, viewport.get(), m_library);
    }
    Texts texts;
    // Each enabled node's key is its input's key and what it adds: the full text, not a hash.
    std::vector<std::string> keys(m_nodes.size());
    // The key of each node's source, for the nodes that are told it.
    std::vector<std::string> sources(m_nodes.size());
    std::string key = "region " + region;
    std::ptrdiff_t publisher = -1;
    const auto count = static_cast<std::ptrdiff_t>(m_nodes.size());
    m_published.clear();
    Texture current = source;

    TextureDesc desc = source->get_desc();
    desc.label = "stage output";
    desc.mem_flags = 8;
    using Clock = std::chrono::steady_clock;
    // The node the device runs while the host makes the next one ready: it is seen to end only
    // once the next one is enqueued, so the device does not idle between the two.
    struct Running {
        std::size_t index = 0;
        Kept kept;
        QueueMark done;
        Clock::time_point start;
    };
    std::optional<Running> running;
    Clock::time_point lastDone;
    // Waits for the running node and keeps its output. Its time runs from when it could start
    // (its enqueue, or the end of the node before, the later) to when the driver saw it end.
    const auto settle = [&] {
        if (!running) {
            return;
        }
        Running node = std::move(*running);
        running.reset();
        try {
            node.done.wait();
        } catch (...) {
            m_nodes[node.index].made_with.clear();
            throw;
        }
        const Clock::time_point end = node.done.reached();
        const std::size_t bytes = node.kept.output->get_length() +
                                  (node.kept.side ? node.kept.side->get_length() : std::size_t{0});
        // One output larger than the whole bound is passed on but not kept, nor the caller's.
        if (bytes <= m_kept.budget() && node.kept.output != destination) {
            m_kept.insert(keys[node.index], std::move(node.kept), bytes);
        }
        Node& ran = m_nodes[node.index];
        m_lastRun.push_back(ran.row ? std::string(ran.row->name) : kPostName);
        if (m_keeps == Keeps::Nothing) {
            forget(ran);
        }
        const Clock::time_point from = std::max(node.start, lastDone);
        m_lastRunMs.push_back(
            std::chrono::duration<double, std::milli>(std::max(end, from) - from).count());
        lastDone = std::max(end, lastDone);
    };
    // A stream transform right before the output blend runs in the blend's pass: its output is
    // neither stored nor kept, and the blend's is kept under a key that holds the transform's.
    std::shared_ptr<StreamTransform> joined;
    Node* joinedNode = nullptr;
    // The node that writes the destination, when one is given; known once every node is ready.
    std::ptrdiff_t last = -1;
    // Enqueues node i (enabled); false when the render was stopped before it.
    const auto dispatch = [&](std::ptrdiff_t i) {
        Node& node = m_nodes[static_cast<std::size_t>(i)];
        if (node.row && joins_blend(i)) {
            if (auto transform = std::dynamic_pointer_cast<StreamTransform>(node.kernel)) {
                joined = std::move(transform);
                joinedNode = &node;
                return true;
            }
        }
        // Judged before each enqueue: a stopped render leaves the running node finished and kept.
        if (cancelled && cancelled()) {
            settle();
            return false;
        }
        if (m_keeps == Keeps::Nothing) {
            // The stage before lets go of its input first, so this one's output can take its
            // place: two planes of the frame's size at a time, for the cost of one short wait.
            settle();
        }
        const Clock::time_point start = Clock::now();
        const Texture target =
            i == last ? destination : TexturePool::shared().acquire(m_queue, desc);
        std::optional<QueueMark> done;
        try {
            if (node.row) {
                const effects::Effect& row = *node.row;
                if (row.reads != effects::SideInput::None && row.take) {
                    // A side input this render did not publish is taken as none.
                    const auto published = m_published.find(row.reads);
                    const auto handed = m_handed.find(row.reads);
                    row.take(*node.kernel, published != m_published.end() ? published->second
                                           : handed != m_handed.end()     ? handed->second
                                                                          : effects::SideValue{});
                }
                if (row.source_key) {
                    row.source_key(*node.kernel, sources[static_cast<std::size_t>(i)]);
                }
                node.kernel->process(current, target);
            } else {
                node.post->set_transform(joined);
                node.post->process(current, target, false);
                node.post->set_transform(nullptr);
            }
            done.emplace(m_queue);
        } catch (...) {
            node.made_with.clear();
            if (!node.row) {
                node.post->set_transform(nullptr);
                if (joinedNode) {
                    joinedNode->made_with.clear();
                }
            }
            // The node before stays kept, as a render stopped here would leave it.
            try {
                settle();
            } catch (...) {
            }
            throw;
        }
        Kept kept{target, nullptr};
        if (node.row && node.row->publishes != effects::SideInput::None) {
            if (const auto published = m_published.find(node.row->publishes);
                published != m_published.end()) {
                if (const Texture* side = std::get_if<Texture>(&published->second)) {
                    kept.side = *side;
                }
            }
        }
        settle();
        running = Running{static_cast<std::size_t>(i), std::move(kept), std::move(*done), start};
        current = target;
        return true;
    };

    // The first node not yet enqueued; only a fresh render enqueues while it prepares.
    std::ptrdiff_t next = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        Node& node = m_nodes[i];
        std::string part;
        // What a node publishes while it is made ready is not this render's: only its run is.
        m_preparing = true;
        try {
            part = prepare(node, state, source, viewport, texts);
        } catch (...) {
            m_preparing = false;
            try {
                settle();
            } catch (...) {
            }
            throw;
        }
        m_preparing = false;
        if (!node.enabled) {
            continue;
        }
        if (node.row && node.row->source_key) {
            sources[i] = key;
        }
        key += '\n';
        key += part;
        keys[i] = key;
        if (publisher < 0 && node.row && node.row->publishes != effects::SideInput::None &&
            !m_handed.contains(node.row->publishes)) {
            publisher = static_cast<std::ptrdiff_t>(i);
        }
        // Node i is enabled and ready: every enabled node before it knows the node after it, so
        // none of them writes the destination or joins a blend it cannot see.
        for (; fresh && !stopped && next < static_cast<std::ptrdiff_t>(i); ++next) {
            if (m_nodes[static_cast<std::size_t>(next)].enabled && !dispatch(next)) {
                stopped = true;
            }
        }
    }
    if (stopped) {
        return nullptr;
    }

    // The latest kept output to go on from; past the publisher its side output must be kept too.
    std::ptrdiff_t resume = -1;
    for (std::ptrdiff_t i = count - 1; i >= 0 && !fresh; --i) {
        const std::string& at = keys[static_cast<std::size_t>(i)];
        if (at.empty() || !m_kept.contains(at)) {
            continue;
        }
        if (publisher >= 0 && publisher < i &&
            !m_kept.contains(keys[static_cast<std::size_t>(publisher)])) {
            continue;
        }
        resume = i;
        break;
    }
    if (resume >= 0) {
        // The chain up to the resumed node counts as used, the resumed node last.
        for (std::ptrdiff_t i = 0; i < resume; ++i) {
            const std::string& at = keys[static_cast<std::size_t>(i)];
            if (!at.empty() && m_kept.contains(at)) {
                const auto kept = m_kept.find(at);
                if (kept && kept->side && i == publisher) {
                    m_published[m_nodes[static_cast<std::size_t>(i)].row->publishes] = kept->side;
                }
            }
        }
        const auto kept = m_kept.find(keys[static_cast<std::size_t>(resume)]);
        current = kept->output;
        if (kept->side && resume == publisher) {
            m_published[m_nodes[static_cast<std::size_t>(resume)].row->publishes] = kept->side;
        }
    }

    if (destination && destination->get_desc() == source->get_desc()) {
        for (std::ptrdiff_t i = count - 1; i > resume; --i) {
            if (m_nodes[static_cast<std::size_t>(i)].enabled) {
                last = i;
                break;
            }
        }
    }

    for (std::ptrdiff_t i = std::max(resume + 1, next); i < count; ++i) {
        if (m_nodes[static_cast<std::size_t>(i)].enabled && !dispatch(i)) {
            return nullptr;
        }
    }
    settle();
    if (joinedNode && m_keeps == Keeps::Nothing) {
        forget(*joinedNode);
    }
    if (cancelled && cancelled()) {
        return nullptr;
    }
    if (destination && current != destination) {
        // Nothing ran, or the output was kept, or the shapes differ: the copy converts.
        PassKernel(m_queue, current, destination, false, m_library).process();
        return destination;
    }
    return current;
}

} // namespace morvanta::processor
