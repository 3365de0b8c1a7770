// cv::parallel_for_ with a hand-over the thread sanitizer can see. OpenCV hands the ranges to its
// thread pool through the pool's own atomics, which are not instrumented: the loop object the
// caller made, and what the bodies wrote before the caller reads it, would look unsynchronised.
// Here the caller releases before the loop starts and each body acquires before it touches the
// loop, then releases after its range, which the caller acquires before the loop goes.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>

namespace morvanta::platform {

namespace detail {

template <class Body>
class HandedOverLoop final : public cv::ParallelLoopBody {
public:
    explicit HandedOverLoop(const Body& body)
        : m_body(body) {
        m_gate.store(0, std::memory_order_release);
    }
    void operator()(const cv::Range& range) const override {
        (void)m_gate.load(std::memory_order_acquire);
        m_body(range);
        m_gate.fetch_add(1, std::memory_order_acq_rel);
    }
    void join() const { (void)m_gate.load(std::memory_order_acquire); }

private:
    const Body& m_body;
    mutable std::atomic<int> m_gate{0};
};

} // namespace detail

// Calls body(range) for parts of `range` on OpenCV's threads, as cv::parallel_for_ does.
template <class Body>
void parallelFor(const cv::Range& range, const Body& body) {
    const detail::HandedOverLoop<Body> loop(body);
    cv::parallel_for_(range, loop);
    loop.join();
}

} // namespace morvanta::platform
