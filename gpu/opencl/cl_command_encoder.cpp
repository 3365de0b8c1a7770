/*
 * Binds values, buffers and textures to the arguments of one OpenCL kernel and reports the limits
 * that size its work groups. Each set overload refuses a null kernel or null data, then, in builds
 * without NDEBUG, compares the binding with the program's own declaration, and last calls
 * clSetKernelArg. A failure at any of these steps throws. The limits are queried once and kept.
 */
#include "gpu/opencl/cl_command_encoder.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string_view>

namespace morvanta::opencl {
namespace {

// Defined in every build: the calls below name them even where checked() drops them.
enum class Bound { value, buffer, texture };

// These are prefixes of the OpenCL type names, so "image2d" matches image2d_t; types other than 1D
// and 3D count as 2D.
std::string_view image_dimension(TextureDesc::Type type) {
    switch (type) {
    case TextureDesc::Type::texture1D:
        return "image1d";
    case TextureDesc::Type::texture3D:
        return "image3d";
    default:
        return "image2d";
    }
}

// The pointer a texture of that dimension is declared as when the program keeps textures in
// buffers (gpu/framework/shaders/lib/opencl/texture.cl).
std::string_view texture_buffer_dimension(TextureDesc::Type type) {
    switch (type) {
    case TextureDesc::Type::texture1D:
        return "Texture1d*";
    case TextureDesc::Type::texture3D:
        return "Texture3d*";
    default:
        return "Texture2d*";
    }
}

// The sizes of the value types the host binds by name; others (records) are not sized here.
std::size_t known_size(const std::string& type) {
    // Three-component vectors take 16 bytes in OpenCL, as the four-component ones do, so a host
    // value of 12 bytes does not fit a float3.
    static const std::map<std::string, std::size_t, std::less<>> sizes = {
        {"char", 1},  {"uchar", 1},  {"short", 2},   {"ushort", 2},  {"int", 4},   {"uint", 4},
        {"float", 4}, {"long", 8},   {"ulong", 8},   {"int2", 8},    {"uint2", 8}, {"float2", 8},
        {"int4", 16}, {"uint4", 16}, {"float4", 16}, {"float3", 16}, {"int3", 16}, {"uint3", 16}};
    const auto found = sizes.find(type);
    // 0 stands for an unknown type and turns the size comparison off.
    return found == sizes.end() ? 0 : found->second;
}

// What the program (built with -cl-kernel-arg-info) declares at the index against what is bound;
// a mismatch throws naming the kernel and the index. Without argument information, nothing is
// checked and clSetKernelArg judges alone.
void check_argument(cl_kernel kernel, const std::string& name, int index, Bound bound,
                    std::size_t length, TextureDesc::Type type = TextureDesc::Type::texture2D) {
    const auto at = static_cast<cl_uint>(index);
    cl_kernel_arg_address_qualifier address = 0;
    std::size_t type_length = 0;
    // The second query asks only for the length of the type name. Either one fails when the
    // program carries no argument information, and also for an index the kernel does not have.
    if (clGetKernelArgInfo(kernel, at, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof address, &address,
                           nullptr) != CL_SUCCESS ||
        clGetKernelArgInfo(kernel, at, CL_KERNEL_ARG_TYPE_NAME, 0, nullptr, &type_length) !=
            CL_SUCCESS) {
        return;
    }
    std::string declared(type_length, '\0');
    clGetKernelArgInfo(kernel, at, CL_KERNEL_ARG_TYPE_NAME, type_length, declared.data(), nullptr);
    // The reported length counts the terminating null: "float4" comes back as 7 characters and is
    // cut to 6. Left in, it would defeat the exact and suffix comparisons below.
    declared.resize(declared.find('\0') == std::string::npos ? declared.size()
                                                             : declared.find('\0'));
    // Such a parameter is a global pointer too, so it is singled out here; otherwise it would pass
    // as a plain buffer.
    const bool texture_buffer = declared.starts_with("Texture") && declared.ends_with("d*") &&
                                address == CL_KERNEL_ARG_ADDRESS_GLOBAL;
    const bool image = declared.starts_with("image") || texture_buffer;
    const bool pointer = declared.ends_with("*") && !texture_buffer;
    std::string bound_text;
    bool fits = true;
    switch (bound) {
    case Bound::texture:
        // Pointer names must match in full, image names only by their prefix, since a suffix
        // follows the dimension.
        fits = texture_buffer ? declared == texture_buffer_dimension(type)
                              : image && declared.starts_with(image_dimension(type));
        bound_text = std::string(image_dimension(type)) + " texture";
        break;
    case Bound::buffer:
        // Local pointers are refused, because a memory object cannot back them.
        fits = pointer && (address == CL_KERNEL_ARG_ADDRESS_GLOBAL ||
                           address == CL_KERNEL_ARG_ADDRESS_CONSTANT);
        bound_text = "buffer";
        break;
    case Bound::value: {
        const std::size_t size = known_size(declared);
        // A float4 bound with 8 bytes fails, as 16 is not 8; a record has size 0 here and passes
        // with any length, leaving the size to clSetKernelArg.
        fits = !image && !pointer && address == CL_KERNEL_ARG_ADDRESS_PRIVATE &&
               (size == 0 || size == length);
        bound_text = "value of " + std::to_string(length) + " bytes";
        break;
    }
    }
    if (!fits) {
        throw std::runtime_error("Argument " + std::to_string(index) + " of kernel " + name +
                                 " is declared " + declared + ", but a " + bound_text +
                                 " was bound");
    }
}

} // namespace

CommandEncoder::CommandEncoder(cl_kernel kernel, cl_device_id device,
                               const std::string& kernel_name)
    : m_kernel(kernel)
    , m_device(device)
    , m_name(kernel_name) {}

// Runs the check until it has passed once at an index, since the queries would otherwise repeat
// with every binding. With NDEBUG defined the body is empty.
template <class Check>
void CommandEncoder::checked([[maybe_unused]] int index, [[maybe_unused]] const Check& check) {
#ifndef NDEBUG
    if (index < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    // Arguments may be bound in any order: index 4 first grows the list to 5 entries, with 0 to 3
    // still unchecked.
    if (at >= m_checked.size()) {
        m_checked.resize(at + 1, false);
    }
    if (!m_checked[at]) {
        check();
        // Marked only after the check returns, so a mismatch that throws is examined again at the
        // next attempt.
        m_checked[at] = true;
    }
#endif
}

std::size_t CommandEncoder::get_block_max_size() {
    size_t size = 0;
    const cl_int status = clGetKernelWorkGroupInfo(m_kernel, m_device, CL_KERNEL_WORK_GROUP_SIZE,
                                                   sizeof size, &size, nullptr);
    // A failed query gives 0, which the work-group rule serves with one-texel blocks.
    return status == CL_SUCCESS ? size : 0;
}

DispatchLimits CommandEncoder::get_dispatch_limits() {
    // Kernel and device are fixed at construction, so the first answer is reused, including fields
    // whose query failed.
    if (m_limits) {
        return *m_limits;
    }
    DispatchLimits limits;
    limits.kernel_items = get_block_max_size();
    size_t multiple = 0;
    // A failed query leaves the field at its initial value instead of failing the dispatch.
    if (clGetKernelWorkGroupInfo(m_kernel, m_device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE,
                                 sizeof multiple, &multiple, nullptr) == CL_SUCCESS) {
        limits.preferred_multiple = multiple;
    }
    // There is room for three dimensions; a device reporting more makes the query fail, and the
    // initial item sizes stay.
    std::array<size_t, 3> sizes{};
    if (clGetDeviceInfo(m_device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof sizes, sizes.data(),
                        nullptr) == CL_SUCCESS) {
        std::copy(sizes.begin(), sizes.end(), limits.item_sizes.begin());
    }
    cl_device_type type = 0;
    // The device type is a bit field that may carry other bits too, so the CPU bit is masked out,
    // not compared for equality.
    limits.cpu =
        clGetDeviceInfo(m_device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
        (type & CL_DEVICE_TYPE_CPU) != 0;
    m_limits = limits;
    return limits;
}

void CommandEncoder::set(const void* bytes, std::size_t length, int index) {
    if (!m_kernel) {
        throw std::runtime_error("Unable to pass bytes to null kernel " + m_name);
    }
    if (!bytes) {
        throw std::runtime_error("Unable to pass to kernel " + m_name +
                                 " the memory object at index: " + std::to_string(index));
    }
    checked(index, [&] { check_argument(m_kernel, m_name, index, Bound::value, length); });
    // OpenCL copies the bytes during this call, so the caller's memory may go afterwards. The
    // status is kept because the message quotes it.
    const cl_int status = clSetKernelArg(m_kernel, static_cast<cl_uint>(index), length, bytes);
    check(status, "clSetKernelArg", [&] {
        return "Unable to pass to kernel " + m_name + " bytes at index: " + std::to_string(index) +
               ", error code: " + std::to_string(status);
    });
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
    if (!m_kernel) {
        throw std::runtime_error("Unable to pass memory to null kernel " + m_name);
    }
    const auto failure = [&] {
        return "Unable to pass to kernel " + m_name +
               " the memory object at index: " + std::to_string(index);
    };
    // A null holder and a holder without memory are refused alike.
    const void* memory = buffer ? buffer->get_memory() : nullptr;
    if (!memory) {
        throw std::runtime_error(failure());
    }
    checked(index, [&] { check_argument(m_kernel, m_name, index, Bound::buffer, 0); });
    // OpenCL wants the address of the handle, not the handle, hence a local variable. Setting it
    // does not retain the memory object, so the holder must stay alive until the kernel has been
    // enqueued.
    const cl_mem handle = static_cast<cl_mem>(const_cast<void*>(memory));
    check(clSetKernelArg(m_kernel, static_cast<cl_uint>(index), sizeof handle, &handle),
          "clSetKernelArg", failure);
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
    if (!m_kernel) {
        throw std::runtime_error("Unable to pass texture to null kernel " + m_name);
    }
    const void* memory = texture ? texture->get_memory() : nullptr;
    if (!memory) {
        throw std::runtime_error("Unable to pass to kernel " + m_name +
                                 " the memory object at index: " + std::to_string(index));
    }
    // The check dereferences the texture for its dimension, which the test above has made
    // possible.
    checked(index, [&] {
        check_argument(m_kernel, m_name, index, Bound::texture, 0, texture->get_type());
    });
    const cl_mem handle = static_cast<cl_mem>(const_cast<void*>(memory));
    check(clSetKernelArg(m_kernel, static_cast<cl_uint>(index), sizeof handle, &handle),
          "clSetKernelArg", [&] {
              return "Unable to pass to kernel " + m_name +
                     " the texture buffer at index: " + std::to_string(index);
          });
}

} // namespace morvanta::opencl
