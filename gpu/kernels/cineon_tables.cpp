// Registers the built-in film-log LUTs from the blocks assembled into the program.
#include "gpu/kernels/cineon_tables.h"

#include "gpu/kernels/cineon_table_data.h"

#include <bit>
#include <cstring>

namespace morvanta::kernels {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the table blocks are little-endian and their cells are read in place");

std::uint32_t header_field(std::span<const std::byte> block, std::size_t offset) {
    std::uint64_t value = 0;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return static_cast<std::uint32_t>(value);
}

LutDescriptor describe(std::size_t table) {
    const std::span<const std::byte> block = cineon_lut_block(table);
    return {1, header_field(block, 0), header_field(block, 8), cineon_table_cells(table)};
}

} // namespace

std::span<const std::byte> cineon_lut_block(std::size_t table) {
    return cineon_table_data().subspan(table * kCineonBlockBytes, kCineonBlockBytes);
}

const std::array<LutDescriptor, 2>& cineon_lut_descriptors() {
    // A function-local static: safe to read from another unit's static initialisation too.
    static const std::array<LutDescriptor, 2> descriptors = {describe(kCineonForward),
                                                             describe(kCineonInverse)};
    return descriptors;
}

namespace {
// Fills the descriptors at program start, before main.
[[maybe_unused]] const std::array<LutDescriptor, 2>& registered = cineon_lut_descriptors();
} // namespace

} // namespace morvanta::kernels
