// The fixed catalogue of film gates, Super 8mm to Ultra Panavision 65mm. Its order is the
// order of the gate type list and of the gate repository's keys.
#pragma once

#include "film/resources/overscan_bundle_definition.h"

#include <vector>

namespace morvanta {

// Built on first use; read-only afterwards.
const std::vector<OverscanBundleDefinition>& gate_definitions();

} // namespace morvanta
