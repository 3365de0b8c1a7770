#include "gpu/opencl/cl_command_encoder.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta::opencl {

CommandEncoder::CommandEncoder(cl_kernel kernel, cl_device_id device,
                               const std::string& kernel_name)
    : m_kernel(kernel)
    , m_device(device)
    , m_name(kernel_name) {}

std::size_t CommandEncoder::get_block_max_size() {
    size_t size = 0;
    const cl_int status = clGetKernelWorkGroupInfo(m_kernel, m_device, CL_KERNEL_WORK_GROUP_SIZE,
                                                   sizeof size, &size, nullptr);
    // A failed query gives 0, which the work-group rule serves with one-texel blocks.
    return status == CL_SUCCESS ? size : 0;
}

void CommandEncoder::set(const void* bytes, std::size_t length, int index) {
    if (!m_kernel) {
        throw std::runtime_error("Unable to pass bytes to null kernel " + m_name);
    }
    if (!bytes) {
        throw std::runtime_error("Unable to pass to kernel " + m_name +
                                 " the memory object at index: " + std::to_string(index));
    }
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
    const void* memory = buffer ? buffer->get_memory() : nullptr;
    if (!memory) {
        throw std::runtime_error(failure());
    }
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
    const cl_mem handle = static_cast<cl_mem>(const_cast<void*>(memory));
    check(clSetKernelArg(m_kernel, static_cast<cl_uint>(index), sizeof handle, &handle),
          "clSetKernelArg", [&] {
              return "Unable to pass to kernel " + m_name +
                     " the texture buffer at index: " + std::to_string(index);
          });
}

} // namespace morvanta::opencl
