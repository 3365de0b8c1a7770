// The random sources of the damage patches: two 64-bit Mersenne Twisters for the whole process
// (one for the patches' choices, one for the jittered patch count), each seeded once from
// std::random_device and guarded by its own mutex, since the viewport and full-frame chains
// draw at the same time. A draw sequence that belongs together runs under one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace morvanta::impl {

// The draws of the patch kernels, valid while the source's lock is held.
class PatchDraws {
public:
    // Uniform reals from the engine's output x: a + (b - a) * (x >> 40) * 2^-24.
    float position();       // [0, 1)
    float opacity_factor(); // [0.7, 1)
    float scale_factor();   // [0.4, 1)
    // Normal by the polar method; each keeps the second value of a pair for its next draw.
    float warp_offset(); // mean -0.2, deviation 0.2
    float angle();       // mean 0, deviation 1
    std::int64_t flip(); // 0 to 3
    // Uniform over [a, b] (a <= b) by multiply and reject on the 64-bit output.
    std::int64_t uniform_int(std::int64_t a, std::int64_t b);

private:
    friend class PatchRandom;
    struct Normal {
        bool saved = false;
        double value = 0.0;
    };
    PatchDraws(std::mt19937_64& engine, Normal& warp, Normal& angle)
        : m_engine(engine)
        , m_warp(warp)
        , m_angle(angle) {}

    float uniform_real(float a, float b);
    double normal(Normal& state, double mean, double deviation);

    std::mt19937_64& m_engine;
    Normal& m_warp;
    Normal& m_angle;
};

class PatchRandom {
public:
    PatchRandom();

    template <class Draw>
    auto draw(Draw&& body) {
        std::scoped_lock guard(m_mutex);
        PatchDraws draws(m_engine, m_warp, m_angle);
        return body(draws);
    }
    // Restarts the engine at a fixed seed and forgets kept normals, so that tests can repeat a
    // render.
    void seed(std::uint64_t value);

private:
    std::mutex m_mutex;
    std::mt19937_64 m_engine;
    PatchDraws::Normal m_warp;
    PatchDraws::Normal m_angle;
};

PatchRandom& patch_random_engine();
PatchRandom& count_random_engine();

} // namespace morvanta::impl
