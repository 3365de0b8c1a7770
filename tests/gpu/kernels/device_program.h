// Test harness: the embedded OpenCL program with the probe kernels appended, built on the
// machine's device through the raw OpenCL API, once per language option and test process.
#pragma once

#include "gpu/opencl/quirks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::test {

// Owns one OpenCL object and releases it once.
template <typename T, cl_int (*Release)(T)>
class ClHandle {
public:
    ClHandle() = default;
    explicit ClHandle(T handle)
        : m_handle(handle) {}
    ClHandle(ClHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    ClHandle& operator=(ClHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ClHandle(const ClHandle&) = delete;
    ClHandle& operator=(const ClHandle&) = delete;
    ~ClHandle() { reset(); }

    T get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    void reset() {
        if (m_handle != nullptr) {
            Release(m_handle);
            m_handle = nullptr;
        }
    }
    T m_handle = nullptr;
};

using Mem = ClHandle<cl_mem, clReleaseMemObject>;
using Kernel = ClHandle<cl_kernel, clReleaseKernel>;
using Program = ClHandle<cl_program, clReleaseProgram>;
using Queue = ClHandle<cl_command_queue, clReleaseCommandQueue>;
using Context = ClHandle<cl_context, clReleaseContext>;

// One kernel argument: the bytes clSetKernelArg copies.
struct Arg {
    std::vector<unsigned char> bytes;
};
template <typename T>
Arg arg(const T& value) {
    const auto* first = reinterpret_cast<const unsigned char*>(&value);
    return {{first, first + sizeof value}};
}
inline Arg arg(const Mem& memory) {
    return arg(memory.get());
}

class DeviceProgram {
public:
    // The options the product builds with, with the language version given or, when empty, the
    // highest of CL2.0, CL3.0 and CL1.2 the device offers; textures in the given storage or, when
    // none is given, the device's.
    static const DeviceProgram& get(const std::string& language = {},
                                    std::optional<opencl::TextureStorage> storage = {});

    // "-cl-std=CL1.2", "-cl-std=CL2.0", "-cl-std=CL3.0": those the device offers.
    static std::vector<std::string> offered_languages();

    // Empty when the device was found and the program built; else what went wrong.
    const std::string& error() const { return m_error; }
    const std::string& build_log() const { return m_log; }

    opencl::TextureStorage storage() const { return m_storage; }
    cl_command_queue queue() const { return m_queue.get(); }

    // Float RGBA textures in the program's storage; `rgba` holds width * height * depth * 4
    // values or is empty.
    Mem image(cl_mem_object_type type, std::size_t width, std::size_t height, std::size_t depth,
              const std::vector<float>& rgba) const;
    Mem image2d(std::size_t width, std::size_t height, const std::vector<float>& rgba) const {
        return image(CL_MEM_OBJECT_IMAGE2D, width, height, 1, rgba);
    }
    Mem buffer(std::size_t bytes, const void* data = nullptr) const;
    template <typename T>
    Mem buffer(const std::vector<T>& values) const {
        return buffer(values.size() * sizeof(T), values.data());
    }

    // Runs the named kernel over `global` work items and waits for it.
    ::testing::AssertionResult run(const std::string& kernel, std::vector<std::size_t> global,
                                   const std::vector<Arg>& args) const;

    ::testing::AssertionResult read(const Mem& memory, std::size_t bytes, void* out) const;
    template <typename T>
    std::vector<T> read(const Mem& memory, std::size_t count) const {
        std::vector<T> values(count);
        EXPECT_TRUE(read(memory, count * sizeof(T), values.data()));
        return values;
    }
    std::vector<float> read_image(const Mem& image, std::size_t width, std::size_t height,
                                  std::size_t depth = 1) const;

private:
    DeviceProgram(const std::string& language, std::optional<opencl::TextureStorage> storage);

    std::string m_error;
    std::string m_log;
    cl_device_id m_device = nullptr;
    opencl::TextureStorage m_storage = opencl::TextureStorage::images;
    Context m_context;
    Queue m_queue;
    Program m_program;
};

// width x height texels of four channels, each uniform in [lo, hi) from `seed`.
inline std::vector<float> random_texels(std::size_t width, std::size_t height, float lo, float hi,
                                        unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(lo, hi);
    std::vector<float> texels(width * height * 4);
    for (float& v : texels) {
        v = value(engine);
    }
    return texels;
}

} // namespace morvanta::test
