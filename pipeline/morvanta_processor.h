// The GPU front end of the film look: one float RGBA image (CV_32FC4) uploaded once, rendered
// through a new film filter for each State over the whole frame or in tiles, or as a viewport of
// a larger frame through a render graph that keeps its stages' outputs, and read back. Failures are
// never thrown: they latch the processing error and leave the output empty or unchanged. One thread
// at a time per engine.
#pragma once

#include "core/states/state.h"
#include "core/states/vector_types.h"
#include "gpu/framework/histogram.h"
#include "pipeline/render_snapshot.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct ProcessingGuard;

namespace morvanta::platform {
class CoreAssetsManager;
}

namespace morvanta {
class Bgr8FromTexture;
struct TextureHolder;
} // namespace morvanta

namespace morvanta::processor {
class RenderGraph;
} // namespace morvanta::processor

class MorvantaProcessor {
public:
    // `image` must be continuous CV_32FC4. Without a queue one is borrowed from the device
    // manager (waiting while all are lent) and given back by the destructor. Failures latch
    // `guard`, which must outlive the engine. Each run takes the film profile folders from
    // `catalogue` on the calling thread; it must outlive the engine.
    MorvantaProcessor(cv::Mat image, ProcessingGuard& guard,
                      const morvanta::platform::CoreAssetsManager& catalogue,
                      const void* command_queue = nullptr);
    // A worker thread's engine: the runs take the film profile presence and folders from
    // `snapshot`, never from the catalogue.
    MorvantaProcessor(cv::Mat image, ProcessingGuard& guard, const RenderSnapshot& snapshot,
                      const void* command_queue = nullptr);
    ~MorvantaProcessor();
    MorvantaProcessor(const MorvantaProcessor&) = delete;
    MorvantaProcessor& operator=(const MorvantaProcessor&) = delete;

    // Each run starts from the uploaded input and writes the profile folders into `state`.
    void filmProcess(morvanta::State& state, bool make_output);
    // How a one-shot run reads its output: as getOutputImage's floats, or as
    // getOutputBytes' bytes made on the device, with no float frame on the host.
    enum class Read { Floats, Bytes };
    // filmProcess with the output, for an engine that renders once: the source texture goes
    // before the output is read, so the frame is not held three times. Later runs do nothing.
    void filmProcessOnce(morvanta::State& state, Read read = Read::Floats);
    // The image is the region (normalised x, y, width, height) of a frame of `image_size`
    // pixels, shown at `target_size` device pixels. The stages whose inputs did not change since
    // an earlier run are not run again. `cancelled` is asked between stages: once it says so the
    // run ends with no output. False when nothing was rendered (cancelled, failed, not ready).
    bool filmProcessViewported(morvanta::State& state, morvanta::math::float2 image_size,
                               const morvanta::math::float4& region,
                               morvanta::math::float2 target_size, bool make_output,
                               const std::function<bool()>& cancelled = {});
    // Tile edge below 1: chosen from the probed maximum texture size.
    void filmProcessTiled(morvanta::State& state, int tileSize);

    // Reads the render back; a failed read leaves the output empty. A whole frame whose texture
    // is host memory is not copied: the image is made over the texture's texels and holds the
    // texture, out of the pool, until its last copy goes (on any thread).
    void makeOutputImage();
    // Reads the render back as the view shows it: CV_8UC3 BGR, the bytes fromFloatRgba makes of
    // the output image, converted on the device. A failed read leaves them empty (reported).
    void makeOutputBytes();
    // Throws what the histogram kernel throws.
    void computeHistogram();

    const cv::Mat& getOutputImage() const { return outputImage; }
    const cv::Mat& getOutputBytes() const { return outputBytes; }
    const morvanta::Histogram& getHistogram() const { return histogram; }
    bool isTiled() const { return tiledMode; }
    // The viewport runs' graph (null before the first): its kept outputs and the stages it ran.
    const std::shared_ptr<morvanta::processor::RenderGraph>& renderGraph() const { return m_graph; }
    // Viewport runs go through `graph`, which the engines of one view share, with `source`
    // naming this engine's image among theirs (the same name must mean the same texels). A graph
    // made on another queue is replaced by a new one.
    void useRenderGraph(std::shared_ptr<morvanta::processor::RenderGraph> graph,
                        std::string source) {
        m_graph = std::move(graph);
        m_sourceName = std::move(source);
    }
    // The device's largest texture edge in place of the one probed when the engine was made, as
    // a smaller device's (tests); 0 none known. A larger image is rendered in tiles from then on,
    // a smaller one whole. Before the first run.
    void setMaxTextureSize(int size);
    // For a caller that wants tiles of its own edge (tests); 0 chooses.
    void setTileSize(int size) { tileSize = size; }
    // Every tile takes this halo instead of the State's (tests); -1 goes back to the State's.
    void setTileHalo(int halo) { m_tileHalo = halo; }
    // The allocation of the tile with this index (0 first, row by row) fails, as a device out of
    // memory would; -1 none (tests).
    void failTile(int index) { m_tileFault = index; }
    // The runs take the film profile presence and folders from this snapshot from now on.
    void useSnapshot(const RenderSnapshot& snapshot) { m_snapshot = snapshot; }

private:
    MorvantaProcessor(cv::Mat image, ProcessingGuard& guard,
                      const morvanta::platform::CoreAssetsManager* catalogue,
                      std::optional<RenderSnapshot> snapshot, const void* command_queue);
    // Uploads the input, or keeps it on the host for tiles when it exceeds the maximum.
    void placeInput();
    void createSourceTexture();
    void prepareRun(morvanta::State& state);
    // canProcess, with the film profile presence of the snapshot, else of the catalogue.
    bool ready() const;
    // The halo of each tile of a tiled run.
    int runHalo(const morvanta::State& state) const;
    // One tile of the tiled path; false when it failed (already reported).
    bool processTile(morvanta::State& state, int index, int x, int y, int tw, int th, int margin);

    // The host copy of the input is let go once uploaded; tiles read it back from the texture.
    void restoreInputImage();

    ProcessingGuard& m_guard;
    // Read when there is no snapshot.
    const morvanta::platform::CoreAssetsManager* m_catalogue = nullptr;
    cv::Mat inputImage;
    cv::Size inputSize;
    int inputType = 0;
    cv::Mat outputImage;
    cv::Mat outputBytes;
    // The memory the bytes were last read into, kept for the next read of the size.
    cv::Mat bytesMemory;
    std::unique_ptr<morvanta::Bgr8FromTexture> bytesReader;
    std::shared_ptr<morvanta::TextureHolder> sourceTexture;
    // What the last run left to read back: a pooled texture of the whole frame, the graph's kept
    // output, or the source when every stage was off.
    std::shared_ptr<morvanta::TextureHolder> outputTexture;
    std::shared_ptr<morvanta::processor::RenderGraph> m_graph;
    std::string m_sourceName;
    const void* commandQueue = nullptr;
    bool ownsQueue = false;
    bool tiledMode = false;
    bool renderOnce = false;
    int tileSize = 0;
    // The largest texture edge the tiles are chosen for; 0 none known.
    int m_maxTexture = 0;
    int m_tileHalo = -1;
    int m_tileFault = -1;
    morvanta::Histogram histogram{4, 256};
    std::optional<RenderSnapshot> m_snapshot;
};
