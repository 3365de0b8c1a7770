// The scopes' film engine: a private MorvantaProcessor over the downscaled source, reading the
// build's snapshot. Used on one build thread.
#pragma once

#include "ui/scope_engine.h"

#include <memory>

class MorvantaProcessor;
struct ProcessingGuard;

class ProcessorScopeEngine : public ScopeEngine {
public:
    // Without a queue the engine borrows one from the device manager. It latches `guard`.
    ProcessorScopeEngine(const cv::Mat& rgba, const RenderSnapshot& snapshot,
                         ProcessingGuard& guard, const void* commandQueue = nullptr);
    ~ProcessorScopeEngine() override;

    // Throws std::runtime_error when the engine produced no image (it latches its errors).
    void filmProcess(const morvanta::State& state) override;
    cv::Mat outputImage() const override;
    morvanta::Histogram computeHistogram() override;

private:
    std::unique_ptr<MorvantaProcessor> m_processor;
};
