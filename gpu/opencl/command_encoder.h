// The interface through which every kernel receives its arguments, and the work-group rule that
// turns an extent into a dispatch size. Values are packed into the OpenCL layouts here (3-element
// vectors take 16 bytes, booleans 32-bit ints); the implementation only binds bytes and memory.
#pragma once

#include <armadillo>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

struct MVNT_StreamSpace;

namespace morvanta {

namespace math {
class float2;
class float3;
class float4;
} // namespace math

namespace states {
struct Cut;
struct MappedValue;
} // namespace states

struct TextureHolder;
struct MemoryHolder;
struct ComputeSize;

// What a kernel's work-groups may be on its device. Zeros are unknown: no limit of that kind.
struct DispatchLimits {
    // CL_KERNEL_WORK_GROUP_SIZE.
    std::size_t kernel_items = 0;
    // CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE: the lanes or warp that work-items fill.
    std::size_t preferred_multiple = 0;
    // CL_DEVICE_MAX_WORK_ITEM_SIZES in x, y and z.
    std::array<std::size_t, 3> item_sizes{};
    // A CPU device runs each work-group on one worker thread.
    bool cpu = false;

    friend bool operator==(const DispatchLimits&, const DispatchLimits&) = default;
};

struct CommandEncoder {
    // The extent an argument callback returns.
    struct Size {
        std::size_t width = 0;
        std::size_t height = 0;
        std::size_t depth = 0;

        // {0, 0, 0} for no texture.
        static Size from_texture(const std::shared_ptr<TextureHolder>& texture);
        friend bool operator==(const Size&, const Size&) = default;
    };

    virtual ~CommandEncoder() = default;

    // The kernel's maximum work-group size on its device.
    virtual std::size_t get_block_max_size() = 0;
    // The limits the work-group rule serves; by default only the kernel's maximum is known.
    virtual DispatchLimits get_dispatch_limits();
    virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture);
    virtual ComputeSize ask_compute_size(const Size& size);
    virtual ComputeSize ask_compute_size(std::size_t width, std::size_t height, std::size_t depth);

    // The device form of the description (240 bytes: the function part packed, the LUT
    // descriptors without their host data pointers); a ColorSpace passes its description.
    virtual void set(const MVNT_StreamSpace& value, int index);
    // Vectors of the vector library: 4-byte elements, three taking the room of four.
    virtual void set(const arma::Col<std::int32_t>::fixed<4>& value, int index);
    virtual void set(const arma::Col<std::int32_t>::fixed<3>& value, int index);
    virtual void set(const arma::Col<std::int32_t>::fixed<2>& value, int index);
    virtual void set(const arma::Col<std::uint32_t>::fixed<4>& value, int index);
    virtual void set(const arma::Col<std::uint32_t>::fixed<3>& value, int index);
    virtual void set(const arma::Col<std::uint32_t>::fixed<2>& value, int index);
    // Matrices in their column-major storage order: 16 floats (float16), 9 floats in 36 bytes
    // (not the library's 48-byte float3x3 rows), 4 floats.
    virtual void set(const arma::fmat44& value, int index);
    virtual void set(const arma::fmat33& value, int index);
    virtual void set(const arma::fmat22& value, int index);
    virtual void set(const math::float4& value, int index);
    virtual void set(const math::float3& value, int index);
    virtual void set(const math::float2& value, int index);
    // Slider values: a Cut as its raw value, a MappedValue as its mapped value (one float).
    virtual void set(const states::Cut& value, int index);
    virtual void set(const states::MappedValue& value, int index);
    // Boolean vectors: 32-bit ints, 1 or 0.
    virtual void set(const std::array<bool, 4>& value, int index);
    virtual void set(const std::array<bool, 3>& value, int index);
    virtual void set(const std::array<bool, 2>& value, int index);
    virtual void set(const std::array<std::int32_t, 4>& value, int index);
    virtual void set(const std::array<std::int32_t, 3>& value, int index);
    virtual void set(const std::array<std::int32_t, 2>& value, int index);
    virtual void set(const std::array<std::uint32_t, 4>& value, int index);
    virtual void set(const std::array<std::uint32_t, 3>& value, int index);
    virtual void set(const std::array<std::uint32_t, 2>& value, int index);
    virtual void set(const std::array<float, 4>& value, int index);
    virtual void set(const std::array<float, 3>& value, int index);
    virtual void set(const std::array<float, 2>& value, int index);
    virtual void set(float value, int index);
    virtual void set(std::int32_t value, int index);
    virtual void set(std::int16_t value, int index);
    virtual void set(std::int8_t value, int index);
    virtual void set(std::uint32_t value, int index);
    virtual void set(std::uint16_t value, int index);
    virtual void set(std::uint8_t value, int index);
    virtual void set(char value, int index);
    // A 32-bit int, 1 or 0.
    virtual void set(bool value, int index);
    // The device forms of the size records: int width, height, depth (and threads_in_grid).
    virtual void set(const Size& value, int index);
    virtual void set(const ComputeSize& value, int index);
    // Every value setter ends here.
    virtual void set(const void* bytes, std::size_t length, int index) = 0;
    virtual void set(const std::shared_ptr<MemoryHolder>& buffer, int index) = 0;
    virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;

    // A record shared with the device, by value; its type carries a static_assert on its layout.
    template <typename Record>
    requires(std::is_trivially_copyable_v<Record>&& std::is_class_v<Record>) void set(
        const Record& value, int index) {
        set(static_cast<const void*>(&value), sizeof(Record), index);
    }

    // A raw pointer would silently become a bool.
    template <typename T>
    void set(T* pointer, int index) = delete;

protected:
    // `count` elements as 32-bit values; three take the room of four, the fourth zero.
    template <typename T, std::size_t N>
    void set_vector(const std::array<T, N>& value, int index) {
        static_assert(sizeof(T) == 4 && N >= 2 && N <= 4);
        std::array<T, N == 3 ? 4 : N> packed{};
        for (std::size_t i = 0; i < N; ++i) {
            packed[i] = value[i];
        }
        set(static_cast<const void*>(packed.data()), sizeof packed, index);
    }

    // A matrix of up to `block` floats (column-major, as stored) into a block of `block` floats.
    void set_matrix(const float* elements, std::size_t count, std::size_t block, int index);
};

// The dispatch size: the global size `grid` (whole blocks in x and y), the work-group `block`,
// and, despite its name, the number of blocks in `threads_in_grid`.
struct ComputeSize {
    CommandEncoder::Size grid;
    CommandEncoder::Size block;
    std::size_t threads_in_grid = 0;
};

// The work-group rule. Blocks are 16 wide (wider where the preferred multiple or a budget above
// 256 asks for it) and as tall as the budget allows: the kernel's maximum, on CPU devices at most
// kCpuWorkGroupItems (gpu/opencl/quirks.h), each side within the device's item sizes. No kernel's
// result depends on the block it runs in.
ComputeSize compute_size_for(const DispatchLimits& limits, std::size_t width, std::size_t height,
                             std::size_t depth);
// The rule for a device of which only the kernel's maximum work-group size is known.
ComputeSize compute_size_for(std::size_t block_max, std::size_t width, std::size_t height,
                             std::size_t depth);

} // namespace morvanta
