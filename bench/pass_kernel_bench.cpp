// Times one pass over a 6000 x 4000 rgba32float texture on each texture storage beside the memory
// floor (a host pass over the same bytes on every core): "kernel_morvanta_pass" (texel reads at
// integer coordinates), a linear-filtered read at normalised mirrored coordinates per texel, and
// a plain float4 buffer copy. Medians of 5 runs after a warm-up. The storage is fixed per
// process, so each storage's rows come from a run of this program with `--storage <name>`.
#include "bench/bench_device.h"
#include "bench/bench_timing.h"
#include "gpu/framework/function.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/memory_holder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Looked up by name in the running program (its library path with '/' and '.' as '_').
extern "C" const char bench_pass_kernels_cl[] = R"CL(
__kernel void bench_linear_read(texture2d_r source, texture2d_w destination) {
    const int2 gid = (int2)((int)get_global_id(0), (int)get_global_id(1));
    const int2 size = get_texture_dim(destination);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    // Texel centres, so the filtered read returns the texel and the copy can be checked; a
    // reciprocal rather than a division, whose cost on the CPU device would hide the read's.
    const float2 at = ((float2)((float)gid.x, (float)gid.y) + 0.5f) *
                      (float2)(native_recip((float)size.x), native_recip((float)size.y));
    write_image(destination, read_image(source, at), gid);
}

__kernel void bench_buffer_copy(__global const float4* source, __global float4* destination,
                                int width, int height) {
    const int x = (int)get_global_id(0);
    const int y = (int)get_global_id(1);
    if (x >= width || y >= height) {
        return;
    }
    destination[y * width + x] = source[y * width + x];
}
)CL";
extern "C" const std::uint32_t bench_pass_kernels_cl_len = sizeof(bench_pass_kernels_cl) - 1;

namespace {

using morvanta::bench::median_ms;

constexpr const char* kLibrary = "bench/pass_kernels.cl";
constexpr int kRuns = 5;

void row(const char* name, double ms, double floor_ms) {
    std::printf("| %-44s | %8.1f | %7.2f |\n", name, ms, ms / floor_ms);
}

// Within `tolerance` of every texel: filtered reads at texel centres weigh neighbours by the
// rounding of the coordinate.
bool same(const std::shared_ptr<morvanta::TextureHolder>& texture, const std::vector<float>& pixels,
          float tolerance = 0.0f) {
    std::vector<float> back(pixels.size());
    if (texture->get_contents(back.data(), back.size() * sizeof(float)).code.value() != 0) {
        return false;
    }
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (!(std::fabs(back[i] - pixels[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

// The rows of the storage this process runs on.
int storage_rows(const std::string& storage, double floor_ms) {
    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const auto source = bench.upload();
    const auto destination = bench.make();
    morvanta::PassKernel pass(bench.queue(), source, destination, true, "");
    const double pass_ms = median_ms([&] { pass.process(); }, kRuns);
    if (!same(destination, bench.pixels())) {
        std::fprintf(stderr, "the pass did not copy the texture (%s)\n", storage.c_str());
        return 1;
    }
    const auto filtered = bench.make();
    morvanta::Kernel linear(bench.queue(), "bench_linear_read", source, filtered, true, kLibrary);
    const double linear_ms = median_ms([&] { linear.process(); }, kRuns);
    if (!same(filtered, bench.pixels(), 1e-3f)) {
        std::fprintf(stderr, "the filtered read did not copy the texture (%s)\n", storage.c_str());
        return 1;
    }
    row(("kernel_morvanta_pass, " + storage).c_str(), pass_ms, floor_ms);
    row(("linear normalised mirrored read, " + storage).c_str(), linear_ms, floor_ms);
    return 0;
}

int run_storage(const char* self, const char* storage, double floor_ms) {
    const std::string floor_text = std::to_string(floor_ms);
    std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--storage"),
                            const_cast<char*>(storage), const_cast<char*>(floor_text.c_str()),
                            nullptr};
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not run the %s storage\n", storage);
        return 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--storage") == 0) {
        // Read once by the OpenCL back end, before its first texture.
        setenv("MVNT_TEXTURE_STORAGE", argv[2], 1);
        return storage_rows(argv[2], std::atof(argv[3]));
    }

    morvanta::bench::DeviceBench bench;
    if (!bench.ready()) {
        return 1;
    }
    const double floor_ms = median_ms([&] { bench.host_floor(); }, kRuns);

    const morvanta::TextureDesc& desc = bench.desc();
    const auto from =
        morvanta::MemoryHolder::Make(bench.queue(), bench.pixels().data(), desc.length());
    const auto to = morvanta::MemoryHolder::Make(bench.queue(), desc.length());
    morvanta::Function copy(bench.queue(), "bench_buffer_copy", true, kLibrary);
    const auto width = static_cast<std::int32_t>(desc.width);
    const auto height = static_cast<std::int32_t>(desc.height);
    const double buffer_ms = median_ms(
        [&] {
            copy.execute([&](morvanta::CommandEncoder& encoder) {
                encoder.set(from, 0);
                encoder.set(to, 1);
                encoder.set(width, 2);
                encoder.set(height, 3);
                return morvanta::CommandEncoder::Size{desc.width, desc.height, 1};
            });
        },
        kRuns);

    std::printf("device: %s\n", bench.device_name().c_str());
    std::printf("texture: %zu x %zu rgba32float, %.0f MiB, median of %d\n", desc.width, desc.height,
                static_cast<double>(desc.length()) / (1024.0 * 1024.0), kRuns);
    std::printf("| %-44s | %8s | %7s |\n", "pass", "ms", "x floor");
    std::printf("|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(10, '-').c_str(),
                std::string(9, '-').c_str());
    row("host pass on every core (the memory floor)", floor_ms, floor_ms);
    row("kernel over __global float4 buffers", buffer_ms, floor_ms);
    int status = 0;
    for (const char* storage : {"buffers", "images"}) {
        status |= run_storage(argv[0], storage, floor_ms);
    }
    return status;
}
