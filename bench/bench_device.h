// The set-up the device benchmarks share: the default queue, a 24 MP rgba32float texture with a
// smooth pattern, and the multi-threaded host pass over the same bytes that is the memory floor.
#pragma once

#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::bench {

// The CPU driver's instruction-set variant the benchmark ran on: the one its environment chose
// (POCL_LLVM_CPU_NAME, POCL_KERNELLIB_NAME), else the host's own, which the device name carries
// between the driver's prefix and the CPU's model name ("pthread-skylake-avx512-AMD EPYC").
inline std::string cpu_variant(const std::string& device_name) {
    const char* cpu = std::getenv("POCL_LLVM_CPU_NAME");
    const char* library = std::getenv("POCL_KERNELLIB_NAME");
    if ((cpu && *cpu) || (library && *library)) {
        return std::string(cpu && *cpu ? cpu : "host CPU") + ", kernel library " +
               (library && *library ? library : "the host's");
    }
    // Shown as "vendor: name".
    std::string variant = device_name.substr(
        device_name.find(": ") == std::string::npos ? 0 : device_name.find(": ") + 2);
    if (const std::size_t dash = variant.find('-'); dash != std::string::npos) {
        variant.erase(0, dash + 1);
    }
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            const std::string model = "-" + line.substr(line.find(':') + 2);
            if (variant.size() > model.size() && variant.ends_with(model)) {
                variant.resize(variant.size() - model.size());
            }
            break;
        }
    }
    return variant + " (the host's own)";
}

constexpr std::size_t kFrameWidth = 6000;
constexpr std::size_t kFrameHeight = 4000;

// Holds the default queue for the benchmark's lifetime.
class DeviceBench {
public:
    DeviceBench()
        : m_registry(gpu_device_cache::instance()) {
        m_queue = m_registry.get_default_command_queue();
        if (m_queue) {
            m_desc.width = kFrameWidth;
            m_desc.height = kFrameHeight;
            m_pixels.resize(m_desc.length() / sizeof(float));
            for (std::size_t i = 0; i < m_pixels.size(); ++i) {
                m_pixels[i] = (i % 4 == 3) ? 1.0f : static_cast<float>(i % 1021) / 1020.0f;
            }
            m_copy.resize(m_pixels.size());
        }
    }
    ~DeviceBench() {
        if (m_queue) {
            m_registry.return_command_queue(m_queue);
        }
    }
    DeviceBench(const DeviceBench&) = delete;
    DeviceBench& operator=(const DeviceBench&) = delete;

    // False (with a message) when there is no device to time.
    bool ready() const {
        if (!m_queue) {
            std::fprintf(stderr, "no OpenCL device\n");
        }
        return m_queue != nullptr;
    }
    const void* queue() const { return m_queue; }
    const TextureDesc& desc() const { return m_desc; }
    const std::vector<float>& pixels() const { return m_pixels; }
    std::shared_ptr<TextureHolder> upload() const {
        return TextureHolder::Make(m_queue, m_desc, m_pixels.data());
    }
    std::shared_ptr<TextureHolder> make() const { return TextureHolder::Make(m_queue, m_desc); }
    std::shared_ptr<TextureHolder> make(std::size_t width, std::size_t height) const {
        TextureDesc desc = m_desc;
        desc.width = width;
        desc.height = height;
        return TextureHolder::Make(m_queue, desc);
    }
    std::string device_name() const { return device_display_name(m_registry.get_default_device()); }

    // Reads every texel and writes one, on every core: what a point-wise kernel cannot beat.
    void host_floor() {
        const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t chunk = (m_pixels.size() + threads - 1) / threads;
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([this, t, chunk] {
                const std::size_t begin = std::min(m_pixels.size(), t * chunk);
                const std::size_t end = std::min(m_pixels.size(), begin + chunk);
                for (std::size_t i = begin; i < end; ++i) {
                    m_copy[i] = m_pixels[i] * 0.5f + 0.25f;
                }
            });
        }
    }

private:
    gpu_device_cache& m_registry;
    const void* m_queue = nullptr;
    TextureDesc m_desc;
    std::vector<float> m_pixels;
    std::vector<float> m_copy;
};

} // namespace morvanta::bench
