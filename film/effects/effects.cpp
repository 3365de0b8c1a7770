#include "film/effects/effects.h"

#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/ca_reduction/ca_reduction_kernel.h"
#include "film/effects/camera_profile/camera_profile_kernel.h"
#include "film/effects/color_head/color_head_kernel.h"
#include "film/effects/damage/film_damage_kernel.h"
#include "film/effects/expand/film_expand_kernel.h"
#include "film/effects/film_compression/film_compression.h"
#include "film/effects/film_profile/film_normalize_kernel.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"
#include "film/effects/print/film_print_kernel.h"
#include "film/effects/print_profile/film_print_profile_kernel.h"
#include "film/effects/saturation/film_saturation_kernel.h"
#include "film/effects/source_boost/source_boost.h"
#include "film/effects/vignette/vignette_kernel.h"
#include "film/effects/white_balance/wb_kernel.h"
#include "film/overscan/overscan_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/kernels/cineon_print_log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvanta::effects {

namespace {

// The print medium that is no medium: normalisation then follows the film stage alone.
constexpr const char* kLinearPrintMedia = "linear";

// What each effect class is given of the State: its own record, or the named view of the few
// records it reads.
template <class K>
struct For {};
const states::CAReduction& inputs(For<CAReductionKernel>, const State& s) {
    return s.input.ca_reduction;
}
CameraProfileInputs inputs(For<CameraProfileKernel>, const State& s) {
    return camera_profile_inputs(s);
}
ColorHeadInputs inputs(For<ColorHeadKernel>, const State& s) {
    return color_head_inputs(s);
}
const states::Bloom& inputs(For<FilmBloomKernel>, const State& s) {
    return s.bloom_options;
}
const states::FilmCompression& inputs(For<FilmCompression>, const State& s) {
    return s.film_compression;
}
const states::FilmDamage& inputs(For<FilmDamageKernel>, const State& s) {
    return s.film_damage;
}
const states::Expand& inputs(For<FilmExpandKernel>, const State& s) {
    return s.expand;
}
const states::Grain& inputs(For<FilmGrainKernel>, const State& s) {
    return s.grain_options;
}
const states::Print& inputs(For<FilmPrintKernel>, const State& s) {
    return s.print_options;
}
FilmPrintProfileInputs inputs(For<FilmPrintProfileKernel>, const State& s) {
    return film_print_profile_inputs(s);
}
FilmProfileInputs inputs(For<FilmProfileKernel>, const State& s) {
    return film_profile_inputs(s);
}
const states::Print& inputs(For<FilmSaturationKernel>, const State& s) {
    return s.print_options;
}
HalationBloomInputs inputs(For<HalationBloomMixer>, const State& s) {
    return halation_bloom_inputs(s);
}
const states::Halation& inputs(For<HalationKernel>, const State& s) {
    return s.halation_options;
}
const states::Overscan& inputs(For<OverscanKernel>, const State& s) {
    return s.overscan;
}
const states::Grain& inputs(For<ScanGrainKernel>, const State& s) {
    return s.grain_options;
}
SourceBoostInputs inputs(For<SourceBoost>, const State& s) {
    return source_boost_inputs(s);
}
const states::Vignette& inputs(For<VignetteKernel>, const State& s) {
    return s.vignette_options;
}
const states::WhiteBalance& inputs(For<WBKernel>, const State& s) {
    return s.input.wb;
}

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

bool always(const State&) {
    return true;
}
bool never(const State&) {
    return false;
}

bool converts(const State& state) {
    return state.input.camera.include || state.input.include;
}
bool printing(const State& state) {
    return state.print_options.enabled || state.film_breath.enabled;
}
bool print_log_built(const State& state) {
    return state.print_options.include && state.print_options.print_media.include;
}

std::size_t extent(int side) {
    return static_cast<std::size_t>(std::max(side, 0));
}
int halation_halo(const State& s, int width, int height) {
    return s.halation_options.enabled
               ? HalationKernel::halo(s.halation_options, extent(width), extent(height))
               : 0;
}
int bloom_halo(const State& s, int width, int height) {
    return s.bloom_options.enabled
               ? FilmBloomKernel::halo(s.bloom_options, extent(width), extent(height))
               : 0;
}
// The gate draws the frame smaller inside its opening and the neighbouring frames around it; its
// tiles were shown to match the whole frame with this halo, not derived from its geometry.
constexpr int kGateHalo = 50;

constexpr Effect kRows[] = {
    {.id = "input_transform",
     .name = "input transform",
     .position = 10,
     .record = Record::input,
     .depends = Record::input,
     .built = converts,
     .make = [](const Wiring& w, const State& s) -> std::shared_ptr<Kernel> {
         return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr, s.input.space,
                                                  MVNT_Inverse, 1.0f, w.wait, w.library);
     },
     .initially_on = [](const State& s) { return s.input.space_active; },
     .update = [](Kernel&, const State& s) { return any_active(s) && s.input.space_active; },
     .active = [](const State& s) { return s.input.space.id != s.input.reference_space.id; }},
    {.id = "source_boost",
     .name = "SourceBoost",
     .position = 20,
     .record = Record::input,
     .depends = Record::input,
     .built = [](const State& s) { return s.input.include && s.input.camera.include; },
     .make = make<SourceBoost>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<SourceBoost>(k, s);
             return s.input.enabled;
         }},
    {.id = "camera_profile",
     .name = "CameraProfileKernel",
     .position = 30,
     .record = Record::input,
     .depends = Record::input | Outside::ProfilePackages,
     .built = [](const State& s) { return s.input.include && s.input.camera.include; },
     .make = make<CameraProfileKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             const bool camera = s.input.space.type == MVNT_Camera && s.input.camera.enabled;
             if (camera) {
                 push<CameraProfileKernel>(k, s);
             }
             return camera;
         }},
    {.id = "ca_reduction",
     .name = "CAReductionKernel",
     .position = 40,
     .record = Record::input,
     .depends = Record::input,
     .built = [](const State& s) { return s.input.include && s.input.ca_reduction.include; },
     .make = make<CAReductionKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<CAReductionKernel>(k, s);
             return s.input.ca_reduction.enabled;
         },
     .active = [](const State& s) { return s.input.ca_reduction.enabled; },
     .halo =
         [](const State& s, int width, int height) {
             return s.input.ca_reduction.enabled
                        ? CAReductionKernel::halo(s.input.ca_reduction, extent(width),
                                                  extent(height))
                        : 0;
         }},
    {.id = "white_balance",
     .name = "WBKernel",
     .position = 50,
     .record = Record::input,
     .depends = Record::input,
     .built = [](const State& s) { return s.input.include; },
     .make = make<WBKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<WBKernel>(k, s);
             return s.input.enabled;
         },
     .switch_on = [](State& s) { s.input.enabled = true; }},
    {.id = "film_compression",
     .name = "FilmCompression",
     .position = 60,
     .record = Record::film_compression,
     .depends = Record::film_compression,
     .built = [](const State& s) { return s.film_compression.include; },
     .make = make<FilmCompression>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmCompression>(k, s);
             return s.film_compression.enabled;
         },
     .switch_on = [](State& s) { s.film_compression.enabled = true; }},
    // With both glows in the chain one mixer draws them; with both off it keeps its last state
    // and switch.
    {.id = "halation_bloom",
     .name = "HalationBloomMixer",
     .position = 70,
     .record = Record::halation_options | Record::bloom_options,
     .depends = Record::halation_options | Record::bloom_options,
     .built = [](const State& s) { return s.halation_options.include && s.bloom_options.include; },
     .make = make<HalationBloomMixer>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<HalationBloomMixer>(k, s);
             return true;
         },
     .updated =
         [](const State& s) { return s.halation_options.enabled || s.bloom_options.enabled; },
     .region = Region::Effect,
     .reads = SideInput::GateMask,
     .take = take_gate_mask<HalationBloomMixer>,
     // Both glows are drawn from the same source, side by side.
     .halo =
         [](const State& s, int width, int height) {
             return std::max(halation_halo(s, width, height), bloom_halo(s, width, height));
         }},
    {.id = "halation",
     .name = "HalationKernel",
     .position = 80,
     .record = Record::halation_options,
     .depends = Record::halation_options,
     .built = [](const State& s) { return s.halation_options.include && !s.bloom_options.include; },
     .make = make<HalationKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<HalationKernel>(k, s);
             return s.halation_options.enabled;
         },
     .active = [](const State& s) { return s.halation_options.enabled; },
     .switch_on = [](State& s) { s.halation_options.enabled = true; },
     .region = Region::Effect,
     .reads = SideInput::GateMask,
     .take = take_gate_mask<HalationKernel>,
     .halo = halation_halo},
    {.id = "bloom",
     .name = "FilmBloomKernel",
     .position = 90,
     .record = Record::bloom_options,
     .depends = Record::bloom_options,
     .built = [](const State& s) { return s.bloom_options.include && !s.halation_options.include; },
     .make = make<FilmBloomKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmBloomKernel>(k, s);
             return s.bloom_options.enabled;
         },
     .active = [](const State& s) { return s.bloom_options.enabled; },
     .switch_on = [](State& s) { s.bloom_options.enabled = true; },
     .region = Region::Effect,
     .reads = SideInput::GateMask,
     .take = take_gate_mask<FilmBloomKernel>,
     .halo = bloom_halo},
    {.id = "vignette",
     .name = "VignetteKernel",
     .position = 100,
     .record = Record::vignette_options,
     .depends = Record::vignette_options | Record::overscan,
     .built = [](const State& s) { return s.vignette_options.include; },
     .make = make<VignetteKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<VignetteKernel>(k, s);
             // The gate draws it inside itself.
             return s.vignette_options.enabled && !s.overscan.enabled;
         },
     .active = [](const State& s) { return s.vignette_options.enabled; },
     .switch_on = [](State& s) { s.vignette_options.enabled = true; },
     .region = Region::Effect,
     .publishes = SideInput::GateInterior,
     .publish =
         [](Kernel& k, std::function<void(const SideValue&)> to) {
             to(static_cast<VignetteKernel&>(k).inside_gate());
         }},
    {.id = "overscan",
     .name = "OverscanKernel",
     .position = 110,
     .record = Record::overscan,
     .depends = Record::overscan | Record::vignette_options | Outside::GateVariant,
     .built = [](const State& s) { return s.overscan.include; },
     .make = make<OverscanKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<OverscanKernel>(k, s);
             return s.overscan.enabled;
         },
     .switch_on = [](State& s) { s.overscan.enabled = true; },
     .region = Region::Always,
     .reads = SideInput::GateInterior,
     .take =
         [](Kernel& k, const SideValue& interior) {
             const auto* drawn = std::get_if<std::shared_ptr<const GateInterior>>(&interior);
             static_cast<OverscanKernel&>(k).set_interior(drawn ? *drawn : nullptr);
         },
     .publishes = SideInput::GateMask,
     .publish =
         [](Kernel& k, std::function<void(const SideValue&)> to) {
             auto& gate = static_cast<OverscanKernel&>(k);
             gate.add_listener([&gate, to = std::move(to)] { to(gate.get_mask()); });
         },
     .halo = [](const State& s, int, int) { return s.overscan.enabled ? kGateHalo : 0; },
     // Its placed picture and layer then outlast a change of what it draws inside.
     .source_key =
         [](Kernel& k, const std::string& key) {
             static_cast<OverscanKernel&>(k).set_source_key(key);
         },
     .made_from = Record::overscan | Outside::GateVariant},
    {.id = "grain",
     .name = "FilmGrainKernel",
     .position = 120,
     .record = Record::grain_options,
     .depends = Record::grain_options,
     .built = [](const State& s) { return s.grain_options.include; },
     .make = make<FilmGrainKernel>,
     .initially_on = [](const State& s) { return s.grain_options.type == 0; },
     .update =
         [](Kernel& k, const State& s) {
             push<FilmGrainKernel>(k, s);
             return s.grain_options.enabled && s.grain_options.type == 0;
         },
     .active = [](const State& s) { return s.grain_options.enabled; },
     .switch_on = [](State& s) { s.grain_options.enabled = true; },
     .region = Region::Effect,
     .reads = SideInput::GateMask,
     .take = take_gate_mask<FilmGrainKernel>,
     .halo =
         [](const State& s, int width, int height) {
             const states::Grain& grain = s.grain_options;
             return grain.enabled && grain.type == 0
                        ? FilmGrainKernel::halo(grain, extent(width), extent(height))
                        : 0;
         },
     // Generated for the film's whole canvas in a full frame (seconds). At the far end of its
     // resolution the softening reaches past a texel in the warm-up's small region too, so that
     // its passes are compiled before the first view that softens (a reduced view skips them).
     .warm_up = {.select =
                     [](State& s) {
                         s.grain_options.type = 0;
                         s.grain_options.resolution_factor.value =
                             s.grain_options.resolution_factor.max;
                     },
                 .once = true}},
    {.id = "grain",
     .name = "ScanGrainKernel",
     .position = 130,
     .record = Record::grain_options,
     .depends = Record::grain_options,
     .built = [](const State& s) { return s.grain_options.include; },
     .make = make<ScanGrainKernel>,
     .initially_on = [](const State& s) { return s.grain_options.type == 1; },
     .update =
         [](Kernel& k, const State& s) {
             push<ScanGrainKernel>(k, s);
             return s.grain_options.enabled && s.grain_options.type == 1;
         },
     .halo =
         [](const State& s, int width, int height) {
             const states::Grain& grain = s.grain_options;
             return grain.enabled && grain.type == 1
                        ? ScanGrainKernel::halo(grain, extent(width), extent(height))
                        : 0;
         },
     .warm_up = {.select = [](State& s) { s.grain_options.type = 1; }}},
    {.id = "print",
     .name = "FilmPrintKernel",
     .position = 140,
     .record = Record::print_options,
     .depends = Record::print_options | Record::film_breath,
     .built = [](const State& s) { return s.print_options.include; },
     .make = make<FilmPrintKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmPrintKernel>(k, s);
             return printing(s);
         },
     .active = [](const State& s) { return s.print_options.enabled; },
     .switch_on = [](State& s) { s.print_options.enabled = true; }},
    {.id = "film_profile",
     .name = "FilmNormalizeKernel",
     .position = 150,
     .record = Record::film,
     .depends = Record::film | Record::print_options,
     .built = [](const State& s) { return s.film.include; },
     .make = [](const Wiring& w, const State&) -> std::shared_ptr<Kernel> {
         return std::make_shared<FilmNormalizeKernel>(
             w.queue, nullptr, nullptr, static_cast<bool>(MVNT_Forward), w.wait, w.library);
     },
     .initially_on = always,
     .update =
         [](Kernel&, const State& s) {
             const auto& print = s.print_options;
             return print.print_media.profile.id == kLinearPrintMedia
                        ? s.film.enabled
                        : s.film.profile.normalize && (s.film.enabled || print.enabled);
         }},
    {.id = "film_profile",
     .name = "FilmProfileKernel",
     .position = 160,
     .record = Record::film,
     .depends = Record::film | Record::input | Outside::ProfilePackages,
     .built = [](const State& s) { return s.film.include; },
     .make = make<FilmProfileKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmProfileKernel>(k, s);
             return s.film.enabled;
         },
     .active = [](const State& s) { return s.film.enabled; },
     .switch_on = [](State& s) { s.film.enabled = true; }},
    {.id = "print_profile",
     .name = "FilmPrintProfileKernel",
     .position = 170,
     .record = Record::print_options,
     .depends = Record::print_options | Record::input | Outside::ProfilePackages,
     .built = print_log_built,
     .make = make<FilmPrintProfileKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmPrintProfileKernel>(k, s);
             return s.print_options.print_media.profile.is_exist && s.print_options.enabled;
         }},
    {.id = "print_profile",
     .name = "print-log transform",
     .position = 180,
     .record = Record::print_options,
     .depends = Record::print_options,
     .built = print_log_built,
     .make = [](const Wiring& w, const State&) -> std::shared_ptr<Kernel> {
         return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr,
                                                  kernels::cineon_print_log(), MVNT_Inverse, 1.0f,
                                                  w.wait, w.library);
     },
     .initially_on = never,
     .update =
         [](Kernel&, const State& s) {
             return s.print_options.cineon_print_space && s.print_options.enabled;
         }},
    {.id = "expand",
     .name = "FilmExpandKernel",
     .position = 190,
     .record = Record::expand,
     .depends = Record::expand,
     .built = [](const State& s) { return s.expand.include; },
     .make = make<FilmExpandKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmExpandKernel>(k, s);
             return s.expand.enabled;
         },
     .active = [](const State& s) { return s.expand.enabled; },
     .switch_on = [](State& s) { s.expand.enabled = true; }},
    {.id = "color_head",
     .name = "ColorHeadKernel",
     .position = 200,
     .record = Record::print_options | Record::film_breath,
     .depends = Record::print_options | Record::film_breath,
     .built =
         [](const State& s) { return s.print_options.color_head.include || s.film_breath.include; },
     .make = make<ColorHeadKernel>,
     .initially_on = never,
     .update =
         [](Kernel& k, const State& s) {
             push<ColorHeadKernel>(k, s);
             return s.print_options.color_head.enabled || s.film_breath.enabled;
         },
     .active =
         [](const State& s) { return s.print_options.color_head.enabled || s.film_breath.enabled; },
     .switch_on = [](State& s) { s.print_options.color_head.enabled = true; },
     .reads = SideInput::GateMask,
     .take = take_gate_mask<ColorHeadKernel>},
    {.id = "damage",
     .name = "FilmDamageKernel",
     .position = 210,
     .record = Record::film_damage,
     .depends = Record::film_damage | Outside::FrozenDamage,
     .built = [](const State& s) { return s.film_damage.include; },
     .make = make<FilmDamageKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmDamageKernel>(k, s);
             return s.film_damage.enabled;
         },
     .switch_on = [](State& s) { s.film_damage.enabled = true; },
     .region = Region::Effect,
     .reads = SideInput::GateMask,
     .take = take_gate_mask<FilmDamageKernel>},
    {.id = "saturation",
     .name = "FilmSaturationKernel",
     .position = 220,
     .record = Record::print_options,
     .depends = Record::print_options | Record::film_breath,
     .built = [](const State& s) { return s.print_options.include || s.film_breath.include; },
     .make = make<FilmSaturationKernel>,
     .initially_on = always,
     .update =
         [](Kernel& k, const State& s) {
             push<FilmSaturationKernel>(k, s);
             return printing(s);
         }},
    {.id = "output_transform",
     .name = "output transform",
     .position = 230,
     .record = Record::output,
     .depends = Record::input | Record::output,
     .built = converts,
     .make = [](const Wiring& w, const State& s) -> std::shared_ptr<Kernel> {
         return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr, s.input.space,
                                                  MVNT_Forward, 1.0f, w.wait, w.library);
     },
     .initially_on = [](const State& s) { return s.output.space_active; },
     .update = [](Kernel&, const State& s) { return any_active(s) && s.output.space_active; }},
};

constexpr std::string_view kRecordNames[] = {
    "input",
    "film",
    "expand",
    "print_options",
    "grain_options",
    "bloom_options",
    "halation_options",
    "vignette_options",
    "film_breath",
    "gate_weave",
    "output",
    "export_options",
    "film_compression",
    "film_damage",
    "overscan",
};
static_assert(std::size(kRecordNames) == kRecordCount);

constexpr std::string_view kOutsideNames[] = {"frozen damage", "gate variant", "profile packages"};
static_assert(std::size(kOutsideNames) == kOutsideCount);

} // namespace

std::string_view record_name(Record record) {
    return kRecordNames[static_cast<std::size_t>(record)];
}

std::string_view outside_name(Outside input) {
    return kOutsideNames[static_cast<std::size_t>(input)];
}

std::span<const Effect> chain() {
    static const auto sorted = [] {
        std::array<Effect, std::size(kRows)> rows;
        std::ranges::copy(kRows, rows.begin());
        std::ranges::stable_sort(rows, {}, &Effect::position);
        return rows;
    }();
    return sorted;
}

int chain_halo(const State& state, int width, int height) {
    int halo = 0;
    for (const Effect& effect : chain()) {
        if (effect.halo && effect.built(state)) {
            halo += effect.halo(state, width, height);
        }
    }
    return halo;
}

bool any_active(const State& state) {
    return std::ranges::any_of(chain(),
                               [&](const Effect& e) { return e.active && e.active(state); });
}

void switch_every_effect_on(State& state) {
    for (const Effect& effect : chain()) {
        if (effect.switch_on) {
            effect.switch_on(state);
        }
    }
}

} // namespace morvanta::effects
