#include "pipeline/render_graph.h"

#include "core/states/json.h"
#include "core/states/state_records.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_post.h"
#include "pipeline/tiled_processing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace morvanta::processor {

namespace {

std::atomic<std::size_t> g_bound{kDefaultStageCacheBytes};

constexpr const char* kPostName = "Post Filter";
// The records the output chain follows: its blend and overlays, the gate weave, and the input
// space its overlays decode and encode.
constexpr std::string_view kPostRecords = "output, gate_weave, input";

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

// The stamps of the packages a record names; most name none.
template <class Record>
std::string packages_of(const Record&) {
    return {};
}
std::string packages_of(const states::Input& input) {
    return package_stamp(input.camera.profile);
}
std::string packages_of(const states::FilmProfile& film) {
    return package_stamp(film.profile);
}
std::string packages_of(const states::Print& print) {
    return package_stamp(print.print_media.profile);
}

// The JSON of one State record by its member name, with the packages it names.
std::string record_json(std::string_view name, const State& s) {
    std::optional<std::string> text;
    states::for_each_state_record(s, [&](const char* member, const auto& record) {
        if (!text && name == member) {
            text = json_of(record, member) + packages_of(record);
        }
    });
    if (!text) {
        throw std::logic_error("no State record named \"" + std::string(name) + "\"");
    }
    return std::move(*text);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

void set_stage_cache_bound(std::size_t bytes) {
    g_bound = bytes;
}

std::size_t stage_cache_bound() {
    return g_bound;
}

RenderGraph::RenderGraph(const void* command_queue, std::string library_path)
    : m_queue(command_queue)
    , m_library(std::move(library_path))
    , m_kept(stage_cache_bound()) {}

RenderGraph::~RenderGraph() = default;

void RenderGraph::wait_for(const Texture& target) {
    if (!m_barrier) {
        TextureDesc desc;
        desc.width = 1;
        desc.height = 1;
        desc.label = "stage barrier";
        m_barrierTexel = TextureHolder::Make(m_queue, desc);
        m_barrier = std::make_shared<PassKernel>(m_queue, nullptr, m_barrierTexel, true, "");
    }
    m_barrier->process(target, m_barrierTexel);
    // Holds no stage output past its wait: the kept ones are counted, the rest let go.
    m_barrier->set_source(nullptr);
}

std::vector<std::string> RenderGraph::names() const {
    std::vector<std::string> names;
    for (const Node& node : m_nodes) {
        names.emplace_back(node.row ? std::string(node.row->name) : kPostName);
    }
    return names;
}

std::string RenderGraph::records(std::string_view names, const State& state, Texts& texts) {
    std::string text;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = trimmed(names.substr(0, comma));
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
        auto known = std::ranges::find(texts, name, &Texts::value_type::first);
        if (known == texts.end()) {
            std::string json;
            try {
                json = record_json(name, state);
            } catch (const std::invalid_argument&) {
                // A record that cannot be written (a non-finite value) matches nothing kept.
                json = "unwritable " + std::to_string(++m_unkeyable);
            }
            texts.emplace_back(name, std::move(json));
            known = std::prev(texts.end());
        }
        text += known->second;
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
            (m_making ? m_handed : m_published)[side] = value;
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
        // As the chain does: with the gate on, the effects work on its whole canvas.
        const bool placed = row.region == effects::Region::Always ||
                            (row.region == effects::Region::Effect && !state.overscan.enabled);
        node.kernel->set_viewport(placed ? viewport : nullptr);
        node.enabled = row.update(*node.kernel, state);
    }
    const bool placed = node.kernel->get_viewport() != nullptr;
    return std::string(row.name) + (placed ? "@:" : ":") + text;
}

RenderGraph::Texture RenderGraph::render(const State& state, const Texture& source,
                                         const std::string& region,
                                         const std::shared_ptr<ViewPortHolder>& viewport,
                                         const std::function<bool()>& cancelled) {
    m_lastRun.clear();
    m_lastRunMs.clear();
    if (!source) {
        return nullptr;
    }
    if (m_kept.budget() != stage_cache_bound()) {
        m_kept.set_budget(stage_cache_bound());
    }
    build(state);
    Texts texts;
    // Each enabled node's key is its input's key and what it adds: the full text, not a hash.
    std::vector<std::string> keys(m_nodes.size());
    // The key of each node's source, for the nodes that are told it.
    std::vector<std::string> sources(m_nodes.size());
    std::string key = "region " + region;
    std::ptrdiff_t publisher = -1;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        Node& node = m_nodes[i];
        const std::string part = prepare(node, state, source, viewport, texts);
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
    }

    // The latest kept output to go on from; past the publisher its side output must be kept too.
    const auto count = static_cast<std::ptrdiff_t>(m_nodes.size());
    std::ptrdiff_t resume = -1;
    for (std::ptrdiff_t i = count - 1; i >= 0; --i) {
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
    m_published.clear();
    Texture current = source;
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

    TextureDesc desc = source->get_desc();
    desc.label = "stage output";
    desc.mem_flags = 8;
    for (std::ptrdiff_t i = resume + 1; i < count; ++i) {
        Node& node = m_nodes[static_cast<std::size_t>(i)];
        if (!node.enabled) {
            continue;
        }
        if (cancelled && cancelled()) {
            return nullptr;
        }
        const auto start = std::chrono::steady_clock::now();
        const Texture target = TexturePool::shared().acquire(m_queue, desc);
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
                node.post->process(current, target, false);
            }
            // The node is done before the next boundary is judged.
            wait_for(target);
        } catch (...) {
            node.made_with.clear();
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
        const std::size_t bytes =
            target->get_length() + (kept.side ? kept.side->get_length() : std::size_t{0});
        // One output larger than the whole bound is passed on but not kept.
        if (bytes <= m_kept.budget()) {
            m_kept.insert(keys[static_cast<std::size_t>(i)], std::move(kept), bytes);
        }
        current = target;
        m_lastRun.push_back(node.row ? std::string(node.row->name) : kPostName);
        m_lastRunMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (cancelled && cancelled()) {
        return nullptr;
    }
    return current;
}

} // namespace morvanta::processor
