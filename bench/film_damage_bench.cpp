// Times the default film damage (dust, hairs and scratches at their default amounts, without
// the count jitter so that every run draws the same number of patches) on a 6000 x 4000
// rgba32float texture and on a 1600 x 1000 one (the viewport), each beside one pass of
// "kernel_morvanta_pass" over the same texture (the memory floor): medians of 5 runs after a
// warm-up that decodes the patch pictures.
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/effects/damage/film_damage_kernel.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 5;

// Times the floor pass and the damage over one width x height texture.
void time_size(const void* queue, const morvanta::State& state, std::size_t width,
               std::size_t height) {
    morvanta::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> pixels(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<float>(i % 1024) / 1023.0f;
    }
    const auto source = morvanta::TextureHolder::Make(queue, desc, pixels.data());
    const auto destination = morvanta::TextureHolder::Make(queue, desc);
    morvanta::PassKernel pass(queue, source, destination, true, "");
    morvanta::FilmDamageKernel damage(queue, state.film_damage, source, destination, true, "");

    const double floor_ms = morvanta::bench::median_ms([&] { pass.process(); });
    const double damage_ms = morvanta::bench::median_ms([&] { damage.process(); });
    std::size_t passes = 0;
    for (const auto& [kind, plan] : damage.dispatch_log()) {
        passes += plan.size();
    }
    const double megabytes = static_cast<double>(desc.length()) / (1024.0 * 1024.0);
    std::printf("texture: %zu x %zu rgba32float, %.0f MiB\n", width, height, megabytes);
    std::printf("kernel_morvanta_pass (floor) %zux%zu: %.2f ms median of %d\n", width, height,
                floor_ms, kRuns);
    std::printf("film damage, default kinds %zux%zu: %.2f ms median of %d (%zu patch passes, "
                "%.1fx the floor)\n",
                width, height, damage_ms, kRuns, passes, damage_ms / floor_ms);
}

} // namespace

int main() {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* queue = registry.get_default_command_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    morvanta::load_film_resources();
    morvanta::State state;
    state.film_damage.enabled = true;
    state.film_damage.amount_jitter = false;

    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    // The full frame, then the viewport of the slider benchmark.
    time_size(queue, state, 6000, 4000);
    time_size(queue, state, 1600, 1000);
    registry.return_command_queue(queue);
    return 0;
}
