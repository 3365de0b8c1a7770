// How far the program build and the kernel warm-up after it have come, for the wait shown
// meanwhile: the wait hands the build a report, which the building threads call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace morvanta {

struct BuildProgress {
    // Warm-up steps, or program parts when `program`, done of `total`; `total` is 0 while the
    // program compiles before its parts are counted.
    int done = 0;
    int total = 0;
    bool program = false;

    bool operator==(const BuildProgress&) const = default;
};

// Told each change, from the building threads; may be empty where nobody waits.
using BuildProgressReport = std::function<void(BuildProgress)>;

// The latest progress of one build: written by the building threads, read by the wait's.
class LatestBuildProgress {
public:
    void store(BuildProgress progress);
    BuildProgress load() const;
    // A report that stores here; it must not outlive this.
    BuildProgressReport report();

private:
    // Everything in one word, so a reader never sees one count from another moment than the
    // other: the stage in the top bit, then 31 bits of `done`, then `total`.
    std::atomic<std::uint64_t> m_word{0};
};

} // namespace morvanta
