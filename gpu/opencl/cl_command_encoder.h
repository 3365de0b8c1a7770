// The OpenCL encoder: binds a Function's arguments to its cl_kernel with clSetKernelArg.
// Called under the kernel object's lock only: the object is shared by every Function of its
// name on the queues of one context.
#pragma once

#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/command_encoder.h"

#include <optional>
#include <string>
#include <vector>

namespace morvanta::opencl {

class CommandEncoder : public morvanta::CommandEncoder {
public:
    // `kernel` may be null (its creation failed): every setter then throws.
    CommandEncoder(cl_kernel kernel, cl_device_id device, const std::string& kernel_name);

    using morvanta::CommandEncoder::set;

    std::size_t get_block_max_size() override;
    // Asked once: the kernel and the device stay those of the encoder.
    DispatchLimits get_dispatch_limits() override;
    void set(const void* bytes, std::size_t length, int index) override;
    void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
    void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

private:
    // In builds with assertions, runs the argument check the first time an index is bound.
    template <class Check>
    void checked(int index, const Check& check);

    cl_kernel m_kernel;
    cl_device_id m_device;
    const std::string& m_name;
    std::vector<bool> m_checked;
    std::optional<DispatchLimits> m_limits;
};

} // namespace morvanta::opencl
