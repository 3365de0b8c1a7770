#include "film/effects/overscan_row.h"

#include "film/overscan/overscan_kernel.h"

#include <memory>
#include <utility>

namespace morvanta::effects {

namespace {

// The gate draws the frame smaller inside its opening and the neighbouring frames around it; its
// tiles were shown to match the whole frame with this halo, not derived from its geometry.
constexpr int kGateHalo = 50;

} // namespace

const states::Overscan& inputs(For<OverscanKernel>, const State& s) {
    return s.overscan;
}

Effect overscan_row() {
    return {.id = "overscan",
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
            .made_from = Record::overscan | Outside::GateVariant};
}

} // namespace morvanta::effects
