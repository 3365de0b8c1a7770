// A row of the film chain: when its stage is built, how it is made, how a State reaches it and
// what it reads besides its source. Each effect folder writes its rows with this; the chain's
// list (effects.h) names them in order.
#pragma once

#include "core/states/state.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace morvanta {
class GateInterior;
class Kernel;
struct TextureHolder;
} // namespace morvanta

namespace morvanta::effects {

using Texture = std::shared_ptr<TextureHolder>;
// The State's records, each by the member name its JSON stores it under.
enum class Record : std::uint8_t {
    input,
    film,
    expand,
    print_options,
    grain_options,
    bloom_options,
    halation_options,
    vignette_options,
    film_breath,
    gate_weave,
    output,
    export_options,
    film_compression,
    film_damage,
    overscan,
};
inline constexpr std::size_t kRecordCount = static_cast<std::size_t>(Record::overscan) + 1;
std::string_view record_name(Record record);

// What a stage's output follows outside the State.
enum class Outside : std::uint8_t {
    FrozenDamage,    // the damage patches' frozen choices ("Refresh" forgets them)
    GateVariant,     // the gate picture the gate cache hands out
    ProfilePackages, // the profile packages the records name, by path, size and time
};
inline constexpr std::size_t kOutsideCount = static_cast<std::size_t>(Outside::ProfilePackages) + 1;
std::string_view outside_name(Outside input);

// A set of records and outside inputs: `Record::input | Outside::ProfilePackages`.
struct Depends {
    std::uint32_t records = 0;
    std::uint32_t outside = 0;

    constexpr Depends() = default;
    constexpr Depends(Record record) // NOLINT(google-explicit-constructor)
        : records(std::uint32_t{1} << static_cast<unsigned>(record)) {}
    constexpr Depends(Outside input) // NOLINT(google-explicit-constructor)
        : outside(std::uint32_t{1} << static_cast<unsigned>(input)) {}

    constexpr bool has(Record record) const { return (records & Depends(record).records) != 0; }
    constexpr bool has(Outside input) const { return (outside & Depends(input).outside) != 0; }
    constexpr bool empty() const { return records == 0 && outside == 0; }
    friend constexpr bool operator==(Depends, Depends) = default;
};
constexpr Depends operator|(Depends a, Depends b) {
    Depends both;
    both.records = a.records | b.records;
    both.outside = a.outside | b.outside;
    return both;
}
// Written out, as two enumerators alone do not reach the one above.
constexpr Depends operator|(Record a, Record b) {
    return Depends(a) | Depends(b);
}
constexpr Depends operator|(Record a, Outside b) {
    return Depends(a) | Depends(b);
}

// What a side input carries: a texture, or what a stage draws inside the gate.
using SideValue = std::variant<Texture, std::shared_ptr<const GateInterior>>;

// What every stage is made with; the chain's filter binds the textures when it runs.
struct Wiring {
    const void* queue = nullptr;
    bool wait = false;
    std::string library;
};

// What a stage reads besides its source, each published by one stage of the same chain.
enum class SideInput {
    None,
    GateMask,     // the gate's perforation mask
    GateInterior, // what a stage draws inside the gate, handed to the gate at the build
};

// How the region being rendered (a zoomed view, a tile) reaches a stage.
enum class Region {
    None,   // it works on what it is handed
    Effect, // the region (the gate cuts its output back to it)
    Always, // the region (the gate itself, which draws the frame's gate around it)
};

// How the kernel warm-up reaches every kernel variant of a stage.
struct WarmUp {
    // Picks this stage over the others of its record: the warm-up renders once per pick (null:
    // the stage is on in every render).
    void (*select)(State&) = nullptr;
    // Its kernels do not change with the region or the gate: one render in a small region does,
    // where a whole frame would be slow.
    bool once = false;
};

struct Effect {
    std::string_view id;   // the effect's folder under film/effects (or where its class lives)
    std::string_view name; // the stage's name in the chain
    int position;          // where it runs: the chain sorts its stages by this
    Depends record;        // the State records its settings live in
    // Every State record and outside input its output follows: what `make`, `update`, its
    // kernel and its side inputs read. A kept output is reused only while these are unchanged.
    Depends depends;
    bool (*built)(const State&);
    std::shared_ptr<Kernel> (*make)(const Wiring&, const State&);
    // The switch from the build to the first update.
    bool (*initially_on)(const State&);
    // Pushes the State in and gives the stage's switch.
    bool (*update)(Kernel&, const State&);
    // Whether an update reaches the stage at all (null: always); one it skips keeps its state,
    // switch and region.
    bool (*updated)(const State&) = nullptr;
    // Whether the effect changes the picture, so the input has to be converted at all.
    bool (*active)(const State&) = nullptr;
    // Turns the effect on, keeping its settings (the "every effect on" state).
    void (*switch_on)(State&) = nullptr;
    Region region = Region::None;
    SideInput reads = SideInput::None;
    void (*take)(Kernel&, const SideValue&) = nullptr;
    SideInput publishes = SideInput::None;
    // Calls `to` with the side input each time the stage has made a new one.
    void (*publish)(Kernel&, std::function<void(const SideValue&)> to) = nullptr;
    // How many pixels either side of one the stage reads on a frame of width x height (its blur
    // radii, its softening); 0 while it leaves the picture alone. Null: only the pixel itself.
    int (*halo)(const State&, int width, int height) = nullptr;
    WarmUp warm_up = {};
    // Told, before each of its runs in the render graph, the text its source is kept under (the
    // same text means the same texels), so that it may keep what it made from that source.
    void (*source_key)(Kernel&, const std::string&) = nullptr;
    // What `make` reads, where less than `depends` (empty: the same): the rest reaches the
    // stage through its update and side inputs, so its change keeps the kernel and what the
    // kernel keeps.
    Depends made_from = {};
};

// What a row's effect class is given of the State: its own record, or the named view of the
// few records it reads. The row's file defines `inputs(For<K>, const State&)` for its class K in
// this namespace (not an unnamed one), where the templates below find it by the argument.
template <class K>
struct For {};

// The common constructor of the effect classes: queue, inputs, no textures, wait, library.
template <class K>
std::shared_ptr<Kernel> make(const Wiring& wiring, const State& state) {
    return std::make_shared<K>(wiring.queue, inputs(For<K>{}, state), nullptr, nullptr, wiring.wait,
                               wiring.library);
}

template <class K>
void push(Kernel& kernel, const State& state) {
    static_cast<K&>(kernel).set_state(inputs(For<K>{}, state));
}

template <class K>
void take_gate_mask(Kernel& kernel, const SideValue& mask) {
    const Texture* texture = std::get_if<Texture>(&mask);
    static_cast<K&>(kernel).set_overscan_mask(texture ? *texture : nullptr);
}

inline bool always(const State&) {
    return true;
}
inline bool never(const State&) {
    return false;
}

// A frame side as the effect classes' halo functions take it.
inline std::size_t extent(int side) {
    return static_cast<std::size_t>(std::max(side, 0));
}

} // namespace morvanta::effects
