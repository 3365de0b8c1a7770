#include "gpu/framework/build_progress.h"

#include <atomic>
#include <cstdint>

namespace morvanta {
namespace {

// Everything in one word, so a reader never sees one count from another moment than the other:
// the stage in the top bit, then 31 bits of `done`, then `total`.
std::atomic<std::uint64_t> g_progress{0};
constexpr std::uint64_t kProgram = std::uint64_t(1) << 63;

} // namespace

void set_build_progress(BuildProgress progress) {
    g_progress = (progress.program ? kProgram : 0) |
                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(progress.done) & 0x7fffffffu)
                     << 32 |
                 static_cast<std::uint32_t>(progress.total);
}

BuildProgress build_progress() {
    const std::uint64_t value = g_progress;
    return {static_cast<int>((value >> 32) & 0x7fffffffu), static_cast<int>(value & 0xffffffffu),
            (value & kProgram) != 0};
}

} // namespace morvanta
