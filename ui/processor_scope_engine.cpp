/*
 * Runs the film chain for the scopes on a processor of its own. filmProcess has to come before
 * outputImage and computeHistogram, since both read what that run left in the processor.
 */
#include "ui/processor_scope_engine.h"

#include "pipeline/morvanta_processor.h"

#include <stdexcept>

// The clone gives the processor its own pixels; a plain cv::Mat copy would share the caller's
// buffer.
ProcessorScopeEngine::ProcessorScopeEngine(const cv::Mat& rgba, const RenderSnapshot& snapshot,
                                           ProcessingGuard& guard, const void* commandQueue)
    : m_processor(
          std::make_unique<MorvantaProcessor>(rgba.clone(), guard, snapshot, commandQueue)) {}

// Defined here, where MorvantaProcessor is complete, because unique_ptr needs the full type to
// delete it.
ProcessorScopeEngine::~ProcessorScopeEngine() = default;

void ProcessorScopeEngine::filmProcess(const morvanta::State& state) {
    morvanta::State copy = state;
    m_processor->filmProcess(copy, true);
    if (m_processor->getOutputImage().empty()) {
        throw std::runtime_error("the film engine produced no image");
    }
}

cv::Mat ProcessorScopeEngine::outputImage() const {
    return m_processor->getOutputImage();
}

morvanta::Histogram ProcessorScopeEngine::computeHistogram() {
    m_processor->computeHistogram();
    return m_processor->getHistogram();
}
