/*
 * Draws uniform doubles of 53 random bits under a mutex, can hold one of them until the next
 * seeding, and provides a separate process-wide source for each kind of grain.
 */
#include "film/effects/grain/grain_random.h"

namespace morvanta {

GrainRandom::GrainRandom()
    : m_engine(std::random_device{}()) {}

double GrainRandom::draw() {
    const std::scoped_lock lock(m_mutex);
    return draw_locked();
}

double GrainRandom::held_draw() {
    const std::scoped_lock lock(m_mutex);
    if (!m_held) {
        m_held = draw_locked();
    }
    return *m_held;
}

// The caller holds m_mutex. With both outputs at their largest, the sum is 2^53 - 1, so the result
// stays below 1.
double GrainRandom::draw_locked() {
    const std::uint32_t a = m_engine();
    const std::uint32_t b = m_engine();
    return (static_cast<double>(b) * 2097152.0 + static_cast<double>(a >> 11)) *
           (1.0 / 9007199254740992.0);
}

void GrainRandom::seed(std::uint32_t value) {
    const std::scoped_lock lock(m_mutex);
    m_engine.seed(value);
    m_held.reset();
}

GrainRandom& film_grain_random() {
    static GrainRandom source;
    return source;
}

GrainRandom& scan_grain_random() {
    static GrainRandom source;
    return source;
}

} // namespace morvanta
