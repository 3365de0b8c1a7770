// The film-log table blocks as assembled into the program; the definitions are generated at build
// time by tools/cineon_tables. Constant data, readable from any thread.
#pragma once

#include <cstddef>
#include <span>

namespace morvanta::kernels {

// Both blocks, forward table first, each a 16-byte header and its cells.
std::span<const std::byte> cineon_table_data();

// The first cell of table 0 (forward) or 1 (inverse), inside cineon_table_data().
const float* cineon_table_cells(std::size_t table);

} // namespace morvanta::kernels
