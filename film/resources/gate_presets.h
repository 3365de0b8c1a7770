// The fixed catalogue of film gates, Super 8mm to Ultra Panavision 65mm, with their shapes and
// perforation strips. Its order is the order of the gate type list and of the gate
// repository's keys.
#pragma once

#include "film/resources/overscan_bundle_definition.h"

#include <vector>

namespace morvanta {

// The seven perforation strips, one per gate, in catalogue order. Built on first use.
const std::vector<states::PatchState>& perforation_presets();

// Built on first use; read-only afterwards.
const std::vector<OverscanBundleDefinition>& gate_definitions();

} // namespace morvanta
