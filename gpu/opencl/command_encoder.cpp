/*
 * Turns typed kernel arguments into the bytes a kernel reads, and an image extent into a dispatch
 * size. The value setters build the device form in a local variable and end in the pure virtual
 * set(bytes, length, index), directly or through another setter, set_vector or set_matrix; an
 * implementation must therefore consume the bytes before it returns. Sizes take a separate path:
 * the texture and Size forms of ask_compute_size lead to the form with three extents, which hands
 * get_dispatch_limits to compute_size_for. Nothing here keeps state between calls.
 */
#include "gpu/opencl/command_encoder.h"

#include "core/states/cut.h"
#include "core/states/mapped_value.h"
#include "core/states/stream_space.h"
#include "core/states/vector_types.h"
#include "gpu/opencl/quirks.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvanta {
namespace {

// Rounds up, so a partly filled last block still counts: 1080 over 16 is 1095 / 16 = 68. An extent
// of 0 gives 0; block must not be 0.
std::size_t blocks_over(std::size_t extent, std::size_t block) {
    return (extent + block - 1) / block;
}

// OpenCL C does not allow bool as a kernel argument type, so each flag travels as an int.
template <std::size_t N>
std::array<std::int32_t, N> as_ints(const std::array<bool, N>& value) {
    std::array<std::int32_t, N> ints{};
    for (std::size_t i = 0; i < N; ++i) {
        ints[i] = value[i] ? 1 : 0;
    }
    return ints;
}

// T and N sit in a non-deduced context, so callers have to spell them out, as in
// as_array<std::int32_t, 4>(value).
template <typename T, std::size_t N>
std::array<T, N> as_array(const typename arma::Col<T>::template fixed<N>& value) {
    std::array<T, N> elements{};
    std::copy_n(value.memptr(), N, elements.begin());
    return elements;
}

// The device form of MVNT_StreamSpace: the transform function is declared packed, so its float16
// matrices follow the flag without padding.
namespace stream_layout {
constexpr std::size_t kType = 0;
constexpr std::size_t kExpandable = 4;
constexpr std::size_t kFuncIdentity = 8;
// A float16 would normally start on a 64-byte boundary; offset 12 only works because the kernel
// side is packed.
constexpr std::size_t kForwardMatrix = 12;
constexpr std::size_t kInverseMatrix = 76;
constexpr std::size_t kGamma = 140;
constexpr std::size_t kLog = 168;
constexpr std::size_t kLutIdentity = 212;
constexpr std::size_t kForwardLut = 216;
constexpr std::size_t kInverseLut = 228;
constexpr std::size_t kSize = 240;
// The asserts tie the offsets to the host's parameter structs: 12 + 64 = 76, 76 + 64 = 140, then
// 28 bytes of gamma to 168 and 44 of log to 212. A field added to either struct stops the build
// here instead of shifting what the kernel reads.
static_assert(kInverseMatrix == kForwardMatrix + 16 * sizeof(float));
static_assert(kGamma == kInverseMatrix + 16 * sizeof(float));
static_assert(kLog == kGamma + sizeof(MVNT_GammaParameters));
static_assert(kLutIdentity == kLog + sizeof(MVNT_LogParameters));
static_assert(kSize == kInverseLut + 3 * sizeof(std::uint32_t));
} // namespace stream_layout

// Writes sizeof(T) bytes, so the argument's type decides the width; there is no bounds check, and
// offset plus size must stay within kSize.
template <typename T>
void put(std::array<unsigned char, stream_layout::kSize>& block, std::size_t offset,
         const T& value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// Three 4-byte fields, 12 bytes in all, which is the distance from kForwardLut (216) to
// kInverseLut (228).
void put_lut(std::array<unsigned char, stream_layout::kSize>& block, std::size_t offset,
             const MVNT_LutParameters& lut) {
    put(block, offset, lut.enabled);
    put(block, offset + 4, lut.size);
    put(block, offset + 8, lut.channels);
}

} // namespace

CommandEncoder::Size
CommandEncoder::Size::from_texture(const std::shared_ptr<TextureHolder>& texture) {
    if (!texture) {
        return {};
    }
    return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

// Chooses the block first, from the limits alone, and then covers the extent with whole blocks.
// With 256 items and no other limits, 1920 x 1080 x 1 gets 16 x 16 blocks, a grid of 1920 x 1088 x
// 1 and 120 * 68 = 8160 blocks.
ComputeSize compute_size_for(const DispatchLimits& limits, std::size_t width, std::size_t height,
                             std::size_t depth) {
    std::size_t items = limits.kernel_items;
    if (limits.cpu) {
        items = std::min(items, opencl::kCpuWorkGroupItems);
    }
    // Clamps one side to the device's limit for that axis, where 0 means unknown and leaves it
    // alone. The result is at least 1, which keeps the divisions below from dividing by zero.
    const auto side = [&](std::size_t axis, std::size_t wanted) {
        const std::size_t limit = limits.item_sizes[axis];
        return std::max<std::size_t>(limit == 0 ? wanted : std::min(wanted, limit), 1);
    };
    ComputeSize size;
    // Too small a budget for a two-dimensional block: all items go into a single row.
    if (items < opencl::kMinimumRuleBlock) {
        size.block = {side(0, items), 1, 1};
    } else {
        // The width grows with the budget: 256 items give 16 x 16, 512 give 32 x 16, 1024 give 64
        // x 16 and 2048 give 64 x 32.
        std::size_t across = items <= 256 ? 16 : items <= 1024 ? items / 16 : items / 32;
        // A wider preferred multiple replaces the width only if one row of it fits the budget: a
        // multiple of 32 with 256 items gives 32 x 8.
        if (limits.preferred_multiple > across && limits.preferred_multiple <= items) {
            across = limits.preferred_multiple;
        }
        // The width is clamped before the height is derived from it, so items lost in x can be
        // regained in y: a limit of 8 in x with 256 items gives 8 x 32.
        across = side(0, across);
        size.block = {across, side(1, items / across), 1};
    }
    const std::size_t across = blocks_over(width, size.block.width);
    const std::size_t down = blocks_over(height, size.block.height);
    // Before OpenCL 2.0 the global size must be a multiple of the work-group size. Rounding up
    // means work-items can run past the extent, in the 1080 example for 8 more rows. Depth is
    // passed on as it is, since blocks are 1 deep.
    size.grid = {size.block.width * across, size.block.height * down, depth};
    size.threads_in_grid = across * down;
    return size;
}

// The limits left out stay zero and cpu stays false, so neither the item sizes nor the CPU cap
// apply.
ComputeSize compute_size_for(std::size_t block_max, std::size_t width, std::size_t height,
                             std::size_t depth) {
    return compute_size_for(DispatchLimits{.kernel_items = block_max}, width, height, depth);
}

DispatchLimits CommandEncoder::get_dispatch_limits() {
    return {.kernel_items = get_block_max_size()};
}

// A null texture becomes a zero extent, which yields an empty grid with 0 blocks rather than an
// error.
ComputeSize CommandEncoder::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) {
    return ask_compute_size(Size::from_texture(texture));
}

ComputeSize CommandEncoder::ask_compute_size(const Size& size) {
    return ask_compute_size(size.width, size.height, size.depth);
}

ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                             std::size_t depth) {
    return compute_size_for(get_dispatch_limits(), width, height, depth);
}

void CommandEncoder::set(const MVNT_StreamSpace& value, int index) {
    namespace at = stream_layout;
    // Zero-filled first, so a byte that no put covers has a known value.
    std::array<unsigned char, at::kSize> block{};
    const MVNT_StreamSpace_TransformFunc& func = value.transform_func;
    // The cast fixes the enumerator at 4 bytes whatever its host type, as kExpandable follows at
    // offset 4.
    put(block, at::kType, static_cast<std::int32_t>(value.type));
    put(block, at::kExpandable, value.expandable);
    put(block, at::kFuncIdentity, func.is_identity);
    std::memcpy(block.data() + at::kForwardMatrix, func.cs_forward_matrix.memptr(),
                16 * sizeof(float));
    std::memcpy(block.data() + at::kInverseMatrix, func.cs_inverse_matrix.memptr(),
                16 * sizeof(float));
    put(block, at::kGamma, func.cs_params.gamma);
    put(block, at::kLog, func.cs_params.log);
    put(block, at::kLutIdentity, value.transform_lut.is_identity);
    put_lut(block, at::kForwardLut, value.transform_lut.forward);
    put_lut(block, at::kInverseLut, value.transform_lut.inverse);
    set(static_cast<const void*>(block.data()), block.size(), index);
}

void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<4>& value, int index) {
    set_vector(as_array<std::int32_t, 4>(value), index);
}

void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<3>& value, int index) {
    set_vector(as_array<std::int32_t, 3>(value), index);
}

void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<2>& value, int index) {
    set_vector(as_array<std::int32_t, 2>(value), index);
}

void CommandEncoder::set(const arma::Col<std::uint32_t>::fixed<4>& value, int index) {
    set_vector(as_array<std::uint32_t, 4>(value), index);
}

void CommandEncoder::set(const arma::Col<std::uint32_t>::fixed<3>& value, int index) {
    set_vector(as_array<std::uint32_t, 3>(value), index);
}

void CommandEncoder::set(const arma::Col<std::uint32_t>::fixed<2>& value, int index) {
    set_vector(as_array<std::uint32_t, 2>(value), index);
}

void CommandEncoder::set(const arma::fmat44& value, int index) {
    set_matrix(value.memptr(), value.n_elem, 16, index);
}

void CommandEncoder::set(const arma::fmat33& value, int index) {
    set_matrix(value.memptr(), value.n_elem, 9, index);
}

void CommandEncoder::set(const arma::fmat22& value, int index) {
    set_matrix(value.memptr(), value.n_elem, 4, index);
}

// Elements are read through the accessor, so the packing does not depend on how the class stores
// them.
void CommandEncoder::set(const math::float4& value, int index) {
    set_vector(std::array<float, 4>{value(0), value(1), value(2), value(3)}, index);
}

void CommandEncoder::set(const math::float3& value, int index) {
    set_vector(std::array<float, 3>{value(0), value(1), value(2)}, index);
}

void CommandEncoder::set(const math::float2& value, int index) {
    set_vector(std::array<float, 2>{value(0), value(1)}, index);
}

void CommandEncoder::set(const states::Cut& value, int index) {
    set(value.value, index);
}

void CommandEncoder::set(const states::MappedValue& value, int index) {
    set(value.mapped(), index);
}

void CommandEncoder::set(const std::array<bool, 4>& value, int index) {
    set_vector(as_ints(value), index);
}

void CommandEncoder::set(const std::array<bool, 3>& value, int index) {
    set_vector(as_ints(value), index);
}

void CommandEncoder::set(const std::array<bool, 2>& value, int index) {
    set_vector(as_ints(value), index);
}

void CommandEncoder::set(const std::array<std::int32_t, 4>& value, int index) {
    set_vector(value, index);
}

// This overload has to exist beside the record template, which also accepts a std::array but would
// send its 12 bytes unpadded; set_vector sends {1, 2, 3} as 1, 2, 3, 0 in 16 bytes.
void CommandEncoder::set(const std::array<std::int32_t, 3>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<std::int32_t, 2>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<std::uint32_t, 4>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<std::uint32_t, 3>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<std::uint32_t, 2>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<float, 4>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<float, 3>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(const std::array<float, 2>& value, int index) {
    set_vector(value, index);
}

void CommandEncoder::set(float value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(std::int32_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

// Small integers keep their own width, here 2 bytes, so the kernel parameter must be a short and
// not an int.
void CommandEncoder::set(std::int16_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(std::int8_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(std::uint32_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(std::uint16_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(std::uint8_t value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

// char is a type distinct from both std::int8_t and std::uint8_t, hence its own overload.
void CommandEncoder::set(char value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

void CommandEncoder::set(bool value, int index) {
    const std::int32_t flag = value ? 1 : 0;
    set(static_cast<const void*>(&flag), sizeof flag, index);
}

// Three packed ints, 12 bytes, unlike the 16 that set_vector gives three elements. Without this
// overload the record template would send the size_t fields as they are. Extents must fit a signed
// 32-bit int.
void CommandEncoder::set(const Size& value, int index) {
    const std::array<std::int32_t, 3> ints{static_cast<std::int32_t>(value.width),
                                           static_cast<std::int32_t>(value.height),
                                           static_cast<std::int32_t>(value.depth)};
    set(static_cast<const void*>(ints.data()), sizeof ints, index);
}

// Sends 28 bytes whose order is the layout the kernel reads; the 1920 x 1080 example goes out as
// 1920, 1088, 1, 16, 16, 1, 8160.
void CommandEncoder::set(const ComputeSize& value, int index) {
    const auto as_int = [](std::size_t v) { return static_cast<std::int32_t>(v); };
    const std::array<std::int32_t, 7> ints{as_int(value.grid.width),     as_int(value.grid.height),
                                           as_int(value.grid.depth),     as_int(value.block.width),
                                           as_int(value.block.height),   as_int(value.block.depth),
                                           as_int(value.threads_in_grid)};
    set(static_cast<const void*>(ints.data()), sizeof ints, index);
}

// Copies at most block floats and leaves any remainder zero, so the argument's size depends on
// block alone: 9 gives 36 bytes.
void CommandEncoder::set_matrix(const float* elements, std::size_t count, std::size_t block,
                                int index) {
    std::vector<float> packed(block, 0.0f);
    std::copy_n(elements, std::min(count, block), packed.begin());
    set(static_cast<const void*>(packed.data()), packed.size() * sizeof(float), index);
}

} // namespace morvanta
