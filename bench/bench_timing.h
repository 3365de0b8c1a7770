// The timing rule of the benchmarks: the median of `runs` calls after one warm-up call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace morvanta::bench {

// The times of `runs` calls after one warm-up call, sorted, in ms.
inline std::vector<double> sorted_times_ms(const std::function<void()>& run, int runs) {
    run(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

inline double median_ms(const std::function<void()>& run, int runs = 5) {
    return sorted_times_ms(run, runs)[static_cast<std::size_t>(runs / 2)];
}

// The nearest-rank percentile `p` (0..100) of sorted times.
inline double percentile(const std::vector<double>& sorted, double p) {
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The process's CPU time over all its threads, the device's too, in ms: on a shared machine it
// says more than the wall time.
inline double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The one-minute load average, 0 where it cannot be read.
inline double load_average() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

} // namespace morvanta::bench
