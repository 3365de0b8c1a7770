// The timing rule of the benchmarks: the median of `runs` calls after one warm-up call.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace morvanta::bench {

inline double median_ms(const std::function<void()>& run, int runs = 5) {
    run(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

} // namespace morvanta::bench
