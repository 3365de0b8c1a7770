// Times the default film damage (dust, hairs and scratches at their default amounts, without
// the count jitter so that every run draws the same number of patches) on a 6000 x 4000
// rgba32float texture, beside one pass of "kernel_morvanta_pass" over the same texture (the
// memory floor): medians of 5 runs after a warm-up that decodes the patch pictures.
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

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
constexpr int kRuns = 5;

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

    morvanta::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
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
    std::printf("device: %s\n",
                morvanta::device_display_name(registry.get_default_device()).c_str());
    std::printf("texture: %zu x %zu rgba32float, %.0f MiB\n", kWidth, kHeight, megabytes);
    std::printf("kernel_morvanta_pass (floor): %.2f ms median of %d\n", floor_ms, kRuns);
    std::printf("film damage, default kinds:   %.2f ms median of %d (%zu patch passes, %.1fx the "
                "floor)\n",
                damage_ms, kRuns, passes, damage_ms / floor_ms);
    registry.return_command_queue(queue);
    return 0;
}
