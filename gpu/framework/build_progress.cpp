#include "gpu/framework/build_progress.h"

#include <atomic>
#include <cstdint>

namespace morvanta {
namespace {

// Both counts in one word, so a reader never sees one from another moment than the other.
std::atomic<std::uint64_t> g_progress{0};

} // namespace

void set_build_progress(BuildProgress progress) {
    g_progress = static_cast<std::uint64_t>(static_cast<std::uint32_t>(progress.done)) << 32 |
                 static_cast<std::uint32_t>(progress.total);
}

BuildProgress build_progress() {
    const std::uint64_t value = g_progress;
    return {static_cast<int>(value >> 32), static_cast<int>(value & 0xffffffffu)};
}

} // namespace morvanta
