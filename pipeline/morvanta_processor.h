// The GPU front end of the film look: one float RGBA image (CV_32FC4) uploaded once, rendered
// through a new film filter for each State over the whole frame, a viewport of a larger frame or
// in tiles, and read back. Failures are never thrown: they latch the processing error and leave
// the output empty or unchanged. One thread at a time per engine.
#pragma once

#include "core/states/state.h"
#include "core/states/vector_types.h"
#include "gpu/framework/histogram.h"
#include "pipeline/render_snapshot.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

namespace morvanta {
struct TextureHolder;
} // namespace morvanta

class MorvantaProcessor {
public:
    // `image` must be continuous CV_32FC4. Without a queue one is borrowed from the device
    // manager (waiting while all are lent) and given back by the destructor.
    explicit MorvantaProcessor(cv::Mat image, const void* command_queue = nullptr);
    ~MorvantaProcessor();
    MorvantaProcessor(const MorvantaProcessor&) = delete;
    MorvantaProcessor& operator=(const MorvantaProcessor&) = delete;

    // Each run starts from the uploaded input and writes the profile folders into `state`.
    void filmProcess(morvanta::State& state, bool make_output);
    // filmProcess with the output, for an engine that renders once: the source texture goes
    // before the output is read, so the frame is not held three times. Later runs do nothing.
    void filmProcessOnce(morvanta::State& state);
    // The image is the region (normalised x, y, width, height) of a frame of `image_size`
    // pixels, shown at `target_size` device pixels.
    void filmProcessViewported(morvanta::State& state, morvanta::math::float2 image_size,
                               const morvanta::math::float4& region,
                               morvanta::math::float2 target_size, bool make_output);
    // Tile edge below 1: chosen from the probed maximum texture size.
    void filmProcessTiled(morvanta::State& state, int tileSize);

    // Reads the render back; a failed read leaves the output empty.
    void makeOutputImage();
    // Throws what the histogram kernel throws.
    void computeHistogram();

    const cv::Mat& getOutputImage() const { return outputImage; }
    const morvanta::Histogram& getHistogram() const { return histogram; }
    bool isTiled() const { return tiledMode; }
    // For a caller that wants tiles of its own edge (tests); 0 chooses.
    void setTileSize(int size) { tileSize = size; }
    // The runs take the film profile presence and folders from the snapshot instead of the
    // catalogue; a worker thread's engine must have one.
    void useSnapshot(const RenderSnapshot& snapshot) { m_snapshot = snapshot; }

private:
    void createSourceTexture();
    void createDestTexture();
    void createTextures();
    void releaseTextures();
    void prepareRun(morvanta::State& state);
    // canProcess, with the snapshot's film profile presence when there is one.
    bool ready() const;
    // One tile of the tiled path; false when it failed (already reported).
    bool processTile(morvanta::State& state, int index, int x, int y, int tw, int th, int margin);

    // The host copy of the input is let go once uploaded; tiles read it back from the texture.
    void restoreInputImage();

    cv::Mat inputImage;
    cv::Size inputSize;
    int inputType = 0;
    cv::Mat outputImage;
    std::shared_ptr<morvanta::TextureHolder> sourceTexture;
    std::shared_ptr<morvanta::TextureHolder> destTexture;
    const void* commandQueue = nullptr;
    bool ownsQueue = false;
    bool tiledMode = false;
    bool renderOnce = false;
    int tileSize = 0;
    morvanta::Histogram histogram{4, 256};
    std::optional<RenderSnapshot> m_snapshot;
};
