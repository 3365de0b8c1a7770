// Two queues of one device at once: how long a 1 x 1 pass without wait takes to return on queue
// B, alone and while another thread runs 6000 x 4000 passes with wait on queue A; how long until
// that small pass completes in both cases; and how long the first Function of a kernel takes on
// a second queue of the context after the first queue made it.
#include "bench/bench_timing.h"
#include "gpu/framework/function.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using morvanta::bench::median_ms;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
constexpr int kRuns = 41;

std::shared_ptr<morvanta::TextureHolder> texture(const void* queue, std::size_t width,
                                                 std::size_t height) {
    morvanta::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> pixels(desc.length() / sizeof(float), 0.5f);
    return morvanta::TextureHolder::Make(queue, desc, pixels.data());
}

struct Small {
    double returned_ms;
    double completed_ms;
};

// The median of single dispatches spaced a few milliseconds apart, so that beside the big pass
// each one lands at an arbitrary moment of it (back-to-back runs would bunch up behind a lock).
double spaced_median_ms(const std::function<void()>& run) {
    run(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Small time_small(const void* queue) {
    const auto source = texture(queue, 1, 1);
    const auto destination = texture(queue, 1, 1);
    morvanta::PassKernel no_wait(queue, source, destination, false, "");
    morvanta::PassKernel with_wait(queue, source, destination, true, "");
    return {spaced_median_ms([&] { no_wait.process(); }),
            spaced_median_ms([&] { with_wait.process(); })};
}

double first_function_ms(const void* queue) {
    const auto start = std::chrono::steady_clock::now();
    morvanta::Function function(queue, "kernel_bilinear", false, "");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main() {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* queue_a = registry.get_default_command_queue();
    const void* queue_b = registry.get_default_command_queue();
    const void* queue_c = registry.get_default_command_queue();
    if (!queue_a || !queue_b || !queue_c) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    const auto big_source = texture(queue_a, kWidth, kHeight);
    const auto big_destination = texture(queue_a, kWidth, kHeight);
    morvanta::PassKernel big(queue_a, big_source, big_destination, true, "");
    const double big_ms = median_ms([&] { big.process(); });

    const Small alone = time_small(queue_b);

    std::atomic<bool> stop = false;
    std::atomic<int> big_passes = 0;
    std::thread other([&] {
        while (!stop) {
            big.process();
            ++big_passes;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Small busy = time_small(queue_b);
    stop = true;
    other.join();

    // The kernel exists on queue A's context; queue C is another queue of that context.
    morvanta::Function made_first(queue_a, "kernel_bilinear", false, "");
    const double second_queue_ms = first_function_ms(queue_c);

    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    std::printf("6000 x 4000 pass with wait on queue A: %.2f ms median\n", big_ms);
    std::printf("1 x 1 pass, no wait, returns:   alone %.3f ms, beside A %.3f ms (%.1fx)\n",
                alone.returned_ms, busy.returned_ms, busy.returned_ms / alone.returned_ms);
    std::printf("1 x 1 pass, with wait, completes: alone %.3f ms, beside A %.3f ms\n",
                alone.completed_ms, busy.completed_ms);
    std::printf("passes on A meanwhile: %d\n", big_passes.load());
    std::printf("first Function on a second queue of the context: %.3f ms\n", second_queue_ms);
    for (const void* queue : {queue_a, queue_b, queue_c}) {
        registry.return_command_queue(queue);
    }
    return 0;
}
