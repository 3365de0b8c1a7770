// Reference CIE L*a*b* values (D50) of three colour charts, row by row and left to right as the
// charts are laid out. Built before main, released at exit; constant data, any thread.
#pragma once

#include "core/states/vector_types.h"

#include <array>
#include <string_view>
#include <vector>

namespace morvanta {

// Rows of (L*, a*, b*) patches.
using ReferenceTarget = std::vector<std::vector<math::float3>>;

// The charts, in the order of the tables below.
inline constexpr std::array<std::string_view, 3> kReferenceTargetNames{
    "SG140, R0 (Tessel Lab)", "SG96, R0 (Tessel Lab)", "CC24 Passport"};

// 10 rows of 14: the 96 patches of the next table inside a ring of white, mid-grey and black.
extern const ReferenceTarget kSG140ReferenceTarget;
// 8 rows of 12.
extern const ReferenceTarget kSG96ReferenceTarget;
// 4 rows of 6, the last the neutral row from white to black.
extern const ReferenceTarget kCC24ReferenceTarget;

} // namespace morvanta
