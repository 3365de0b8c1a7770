// What a scopes build needs of the document and of the film engine. The workspace fills these
// from the edit manager, the UI state store and the pipeline; tests use stand-ins.
#pragma once

#include "app/ui_state.h"
#include "core/states/state.h"
#include "gpu/framework/histogram.h"
#include "pipeline/render_snapshot.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>

// The document's renderer as the scopes read it; safe from any thread.
class ScopeSource {
public:
    virtual ~ScopeSource() = default;
    // A copy of the cropped working source (8- or 16-bit BGR); empty while loading.
    virtual cv::Mat getWorkingSource() const = 0;
};

// A private film engine over one float RGBA image, used on one build thread.
class ScopeEngine {
public:
    virtual ~ScopeEngine() = default;
    // Runs the whole film chain; throws a standard exception when processing fails.
    virtual void filmProcess(const morvanta::State& state) = 0;
    // The processed float RGBA image.
    virtual cv::Mat outputImage() const = 0;
    // The GPU histogram (R, G, B, luminance) of the processed image.
    virtual morvanta::Histogram computeHistogram() = 0;
};

// The panel's way to the stores. GUI thread, except makeEngine and shuttingDown, which the build
// thread calls.
class InspectorHost {
public:
    virtual ~InspectorHost() = default;

    virtual bool processingReady() = 0;
    // The program is shutting down; any thread: a build stops at its next step.
    virtual bool shuttingDown() = 0;
    virtual bool hasDocument() = 0;
    // The current document's renderer; null when there is none.
    virtual std::shared_ptr<const ScopeSource> currentSource() = 0;
    // The current edit's state, when the document has edit settings.
    virtual std::optional<morvanta::State> editState() = 0;
    virtual morvanta::State defaultState() = 0;
    // The shared UI state as last published (its preview and compare-original flags).
    virtual UIState uiState() = 0;
    // "show waveform" of the settings; storing it saves the settings files.
    virtual int inspectorMode() = 0;
    virtual void storeInspectorMode(int mode) = 0;

    // What the build thread may read of the GUI side, taken when the build is asked for.
    virtual RenderSnapshot renderSnapshot() = 0;
    virtual std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat& rgba,
                                                    const RenderSnapshot& snapshot) = 0;
    // Runs a build off the GUI thread, counted from this call so that shut-down waits for it.
    // False when it cannot start; the work is dropped.
    virtual bool runInBackground(std::function<void()> work) = 0;
};
