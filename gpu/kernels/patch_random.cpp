/*
 * Turns raw 64-bit engine outputs into the uniform, normal and integer choices of the patches. The
 * engine and the two kept normals are shared state, so the order of draws decides every later
 * value.
 */
#include "gpu/kernels/patch_random.h"

#include <cmath>

namespace morvanta::impl {

float PatchDraws::uniform_real(float a, float b) {
    // The top 24 bits fit a float's significand exactly, so canonical stays at or below 1 - 2^-24.
    const float canonical = static_cast<float>(m_engine() >> 40) * 0x1.0p-24f;
    return canonical * (b - a) + a;
}

float PatchDraws::position() {
    return uniform_real(0.0f, 1.0f);
}

float PatchDraws::opacity_factor() {
    return uniform_real(0.7f, 1.0f);
}

float PatchDraws::scale_factor() {
    return uniform_real(0.4f, 1.0f);
}

double PatchDraws::normal(Normal& state, double mean, double deviation) {
    if (state.saved) {
        // A kept value uses no engine output, so every second draw from one state leaves the
        // engine where it was.
        state.saved = false;
        return state.value * deviation + mean;
    }
    double x = 0, y = 0, r2 = 0;
    do {
        x = 2.0 * static_cast<double>(m_engine() >> 11) * 0x1.0p-53 - 1.0;
        y = 2.0 * static_cast<double>(m_engine() >> 11) * 0x1.0p-53 - 1.0;
        r2 = x * x + y * y;
    } while (r2 > 1.0 || r2 == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(r2) / r2);
    // Stored before scaling; the draw that takes it applies its own mean and deviation.
    state.value = x * factor;
    state.saved = true;
    return y * factor * deviation + mean;
}

float PatchDraws::warp_offset() {
    return static_cast<float>(normal(m_warp, -0.2, 0.2));
}

float PatchDraws::angle() {
    return static_cast<float>(normal(m_angle, 0.0, 1.0));
}

std::int64_t PatchDraws::flip() {
    return uniform_int(0, 3);
}

std::int64_t PatchDraws::uniform_int(std::int64_t a, std::int64_t b) {
    const auto range = static_cast<std::uint64_t>(b - a) + 1;
    if (range == 0) { // the whole 64-bit span
        return static_cast<std::int64_t>(m_engine());
    }
    unsigned __int128 product = static_cast<unsigned __int128>(m_engine()) * range;
    auto low = static_cast<std::uint64_t>(product);
    if (low < range) {
        // Rejecting low words under the threshold removes the bias. For flip() the range is 4 and
        // the threshold 0, so nothing is redrawn; for a range of 3 it is 1.
        const std::uint64_t threshold = (0 - range) % range; // 2^64 mod range
        while (low < threshold) {
            product = static_cast<unsigned __int128>(m_engine()) * range;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return a + static_cast<std::int64_t>(product >> 64);
}

PatchRandom::PatchRandom() {
    std::random_device device;
    m_engine.seed((static_cast<std::uint64_t>(device()) << 32) | device());
}

void PatchRandom::seed(std::uint64_t value) {
    std::scoped_lock guard(m_mutex);
    m_engine.seed(value);
    // A normal left from before the reseed would otherwise come out first and shift the repeated
    // sequence.
    m_warp = {};
    m_angle = {};
}

PatchRandom& patch_random_engine() {
    static PatchRandom source;
    return source;
}

PatchRandom& count_random_engine() {
    static PatchRandom source;
    return source;
}

} // namespace morvanta::impl
