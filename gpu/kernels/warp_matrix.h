// The perspective warp of a damage patch: eight corner offsets (fractions of the patch, x to the
// right, y down) turned into the 3 x 3 matrix the patch kernels evaluate.
#pragma once

#include <array>

namespace morvanta {

// Corner offsets in pairs: top-left, top-right, bottom-right, bottom-left, each pulling its
// corner inwards. The matrix maps the unit square (y up) onto the inset corners and is stored
// column-major: out[3 * col + row] = M[row][col]. With `apply` clear it is the identity.
// Degenerate corner sets are handed to the solver unchanged.
std::array<float, 9> make_warp_matrix(const std::array<float, 8>& offsets, bool apply);

} // namespace morvanta
