// The two process-wide locks of the GPU framework. Order: the dispatch mutex before the build
// mutex, never the other way round.
#pragma once

#include <mutex>

namespace morvanta::opencl {

// Serialises kernel creation, argument setting and every enqueue (with its wait).
std::mutex& dispatch_mutex();

// Serialises building programs and writing and reading the program cache.
std::mutex& build_mutex();

} // namespace morvanta::opencl
