// The random sources of the grain kernels: one Mersenne Twister per kind of grain for the whole
// process, seeded once from std::random_device. Several chains (viewport and full frame) render
// at once, so every draw takes the source's mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

namespace morvanta {

class GrainRandom {
public:
    GrainRandom();

    // A uniform value in [0, 1) from two engine outputs a, b: (b * 2^21 + a / 2^11) * 2^-53.
    double draw();
    // One draw held until the next seed(): the first call after construction or seed() draws,
    // later ones return the same value, so that every render of a state shows one pattern.
    double held_draw();
    // Restarts the engine at a fixed seed, so that tests can repeat a pattern.
    void seed(std::uint32_t value);

private:
    double draw_locked();

    std::mutex m_mutex;
    std::mt19937 m_engine;
    std::optional<double> m_held;
};

// The timer of the film grain generator.
GrainRandom& film_grain_random();
// The timer of the scan grain.
GrainRandom& scan_grain_random();

} // namespace morvanta
