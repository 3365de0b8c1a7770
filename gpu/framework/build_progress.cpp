/*
 * Packs a build's progress into one 64-bit word and unpacks it again, so that a single atomic
 * store or load carries all three fields.
 */
#include "gpu/framework/build_progress.h"

namespace morvanta {
namespace {

constexpr std::uint64_t kProgram = std::uint64_t(1) << 63;

} // namespace

void LatestBuildProgress::store(BuildProgress progress) {
    // Done 3 of 10 with program set gives 0x800000030000000A. The mask keeps the sign bit of done
    // out of the flag's bit, and the unsigned cast stops a negative total from spreading into the
    // upper half.
    m_word = (progress.program ? kProgram : 0) |
             static_cast<std::uint64_t>(static_cast<std::uint32_t>(progress.done) & 0x7fffffffu)
                 << 32 |
             static_cast<std::uint32_t>(progress.total);
}

BuildProgress LatestBuildProgress::load() const {
    // One read into a local: reading m_word per field could mix two stores.
    const std::uint64_t value = m_word;
    return {static_cast<int>((value >> 32) & 0x7fffffffu), static_cast<int>(value & 0xffffffffu),
            (value & kProgram) != 0};
}

BuildProgressReport LatestBuildProgress::report() {
    return [this](BuildProgress progress) { store(progress); };
}

} // namespace morvanta
