/*
 * Resolves the assembled run and file tables into sets of byte spans, built once in a local static
 * and looked up by gate and role. No picture bytes are copied: each span views the program's own
 * block.
 */
#include "film/resources/gate_image_set.h"

#include "film/resources/gate_image_data.h"

#include <stdexcept>

namespace morvanta {

namespace {

std::vector<GateImageSet> init_gate_image_sets() {
    const auto bytes = impl::gate_image_bytes();
    const auto files = impl::gate_image_files();
    std::vector<GateImageSet> sets;
    for (const impl::GateImageSetFiles& run : impl::gate_image_set_files()) {
        GateImageSet set;
        for (std::size_t i = run.first; i < run.first + run.count; ++i) {
            set.images.push_back(bytes.subspan(files[i].offset, files[i].length));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

} // namespace

const std::vector<GateImageSet>& gate_image_sets() {
    static const std::vector<GateImageSet> sets = init_gate_image_sets();
    return sets;
}

const GateImageSet& gate_image_set(std::size_t gate, std::size_t role) {
    const std::size_t index = gate * kGateImageSetsPerGate + role;
    // The role needs its own check: gate 0 with role 6 would give index 6, which is in range but
    // belongs to gate 1.
    if (role >= kGateImageSetsPerGate || index >= gate_image_sets().size()) {
        throw std::out_of_range("gate image set out of range");
    }
    return gate_image_sets()[index];
}

} // namespace morvanta
