/*
 * Drives one input image through the film stages on the GPU and brings the result back to the
 * host. Construction settles the command queue and the largest texture edge, then uploads the
 * image or, when it is too large, keeps it on the host for tiles. A whole-frame or viewport run
 * checks ready, writes the profile folders into the State and leaves its result in outputTexture;
 * the image, byte and histogram readers start from that texture, so a run has to come before them.
 * Whole-frame runs build a graph for the one render, while viewport runs keep theirs between
 * calls. Much of the ordering is about memory: old outputs and spent sources are let go before new
 * frames are made.
 */
#include "pipeline/morvanta_processor.h"

#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/stopwatch.h"
#include "gpu/framework/device_manager.h"
#include "gpu/framework/histogram_image.h"
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/cl_texture_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/image_conversions.h"
#include "pipeline/render_graph.h"
#include "pipeline/stream_input.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"

#include <cstdio>
#include <string>

namespace {

using morvanta::TextureHolder;

constexpr const char* kTag = "[Mor Proc]";
// Also reported for an input of the wrong type or layout, not just for a failed upload; the log
// line tells the two apart.
constexpr const char* kMemoryMessage =
    "A memory allocation error has occurred. It appears that you are trying to work with an "
    "image that is too large for your hardware to handle.";
constexpr const char* kGpuMessage = "A GPU operation error has occurred.";

template <class... Parts>
void log(const char* level, const Parts&... parts) {
    Logger::instance().log(level, kTag, parts...);
}

// Four 32-bit floats make 16 bytes a texel, so a 4000 x 3000 frame takes 192,000,000 bytes. That
// size is why the code below avoids holding spare copies.
morvanta::TextureDesc rgbaDesc(cv::Size size) {
    morvanta::TextureDesc desc;
    desc.width = static_cast<std::size_t>(size.width);
    desc.height = static_cast<std::size_t>(size.height);
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = morvanta::TextureDesc::PixelFormat::rgba32float;
    desc.type = morvanta::TextureDesc::Type::texture2D;
    return desc;
}

// The memory of a Mat made over texels another owner holds: the owner goes with the last Mat.
class HeldTexels final : public cv::MatAllocator {
public:
    // Both allocate overloads refuse: this allocator exists to free what matOver builds by hand,
    // and never supplies memory of its own.
    cv::UMatData* allocate(int, const int*, int, void*, size_t*, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        return nullptr;
    }
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return false;
    }
    // OpenCV calls this when the last Mat sharing the data goes. Deleting the stored shared_ptr
    // drops the hold on the texels; the two deletes match the two news in matOver.
    void deallocate(cv::UMatData* data) const override {
        delete static_cast<std::shared_ptr<const void>*>(data->userdata);
        delete data;
    }
};

// Never destroyed: an output may be let go during static destruction.
const HeldTexels& heldTexels() {
    // The single instance also serves as an identity: isHeldTexels recognises these Mats by
    // comparing its address.
    static const HeldTexels* const allocator = new HeldTexels;
    return *allocator;
}

// A Mat built over a caller's pointer owns nothing and counts no references. Attaching a UMatData
// by hand gives it both, so copies of the Mat share the hold on the texels and none can outlive
// them.
cv::Mat matOver(cv::Size size, int type, std::shared_ptr<const void> texels) {
    cv::Mat mat(size, type, const_cast<void*>(texels.get()));
    auto* const data = new cv::UMatData(&heldTexels());
    data->data = data->origdata = mat.data;
    data->size = mat.total() * mat.elemSize();
    // Counts `mat` itself. OpenCV frees when the count drops from one to zero, so starting at zero
    // would leave the texels held for good.
    data->refcount = 1;
    // The pointer is moved only now, after the Mat has taken its raw address from it.
    data->userdata = new std::shared_ptr<const void>(std::move(texels));
    mat.u = data;
    return mat;
}

// A Mat that is empty or lies over plain user memory has no UMatData, hence the null test before
// the allocator is compared.
bool isHeldTexels(const cv::Mat& mat) {
    return mat.u && mat.u->currAllocator == &heldTexels();
}

// The texels are copied straight into the texture: no staging buffer of the frame's size.
std::shared_ptr<TextureHolder> upload(const void* queue, const cv::Mat& image) {
    // Reads the rows as one unbroken block of floats, so the caller must have checked type and
    // continuity, as createSourceTexture does.
    return TextureHolder::Make(queue, rgbaDesc(image.size()), image.ptr<float>());
}

// Runs one film render over the whole frame and waits for it: the output, or null when it failed
// (reported). The last stage writes a pooled texture, so no frame-sized destination stands beside
// the chain's own; with every stage off the output is the source.
std::shared_ptr<TextureHolder> render(ProcessingGuard& guard, const void* queue,
                                      morvanta::State& state,
                                      const std::shared_ptr<TextureHolder>& source) {
    std::shared_ptr<TextureHolder> output;
    try {
        morvanta::processor::RenderGraph graph(queue, "",
                                               morvanta::processor::RenderGraph::Keeps::Nothing);
        // Nothing is kept, so the region's text need not tell one source from another.
        output = graph.render(state, source, "one render", nullptr);
    } catch (const std::exception& error) {
        reportProcessingError(guard, kGpuMessage);
        log("*ERROR*", "Failed to film process (fullframe)", error.what());
        return nullptr;
    } catch (...) {
        reportProcessingError(guard, kGpuMessage);
        log("*ERROR*", "Failed to film process (fullframe): unknown error");
        return nullptr;
    }
    // The one point where the run waits for its chain.
    try {
        // Enqueued work can still fail after the calls that queued it returned, so the wait has
        // its own handlers and log text. The graph has already gone out of scope here; `output`
        // keeps the texture.
        waitForTexture(queue, output);
    } catch (const std::exception& error) {
        reportProcessingError(guard, kGpuMessage);
        log("*ERROR*", "Failed to pass kernel (fullframe)", error.what());
        return nullptr;
    } catch (...) {
        reportProcessingError(guard, kGpuMessage);
        log("*ERROR*", "Failed to pass kernel (fullframe): unknown error");
        return nullptr;
    }
    return output;
}

} // namespace

MorvantaProcessor::MorvantaProcessor(cv::Mat image, ProcessingGuard& guard,
                                     const morvanta::platform::CoreAssetsManager& catalogue,
                                     const void* command_queue)
    : MorvantaProcessor(std::move(image), guard, &catalogue, std::nullopt, command_queue) {}

// The snapshot is copied and the catalogue pointer stays null, so any code that needs profile data
// must look at the snapshot first.
MorvantaProcessor::MorvantaProcessor(cv::Mat image, ProcessingGuard& guard,
                                     const RenderSnapshot& snapshot, const void* command_queue)
    : MorvantaProcessor(std::move(image), guard, nullptr, snapshot, command_queue) {}

// Members are initialised in the order the class declares them: size and type are read from
// inputImage after the move, not from the emptied parameter. They are stored apart because
// inputImage is released once uploaded, while later runs still need them.
MorvantaProcessor::MorvantaProcessor(cv::Mat image, ProcessingGuard& guard,
                                     const morvanta::platform::CoreAssetsManager* catalogue,
                                     std::optional<RenderSnapshot> snapshot,
                                     const void* command_queue)
    : m_guard(guard)
    , m_catalogue(catalogue)
    , inputImage(std::move(image))
    , inputSize(inputImage.size())
    , inputType(inputImage.type())
    , m_snapshot(std::move(snapshot)) {
    log("DEVDBG", "init: image", inputImage.cols, "x", inputImage.rows, "type", inputImage.type());
    if (command_queue) {
        commandQueue = command_queue;
    } else {
        try {
            commandQueue = morvanta::DeviceManager::instance().acquireCommandQueue();
            // Set for a borrowed queue only; a queue passed in by the caller is never given back
            // by the destructor.
            ownsQueue = commandQueue != nullptr;
        } catch (const std::exception& error) {
            // The constructor does not throw: commandQueue stays null, and createSourceTexture
            // latches the error when it finds no queue.
            log("*ERROR*", "init: no device manager", error.what());
        }
    }
    // Must precede placeInput, which chooses between one texture and tiles by this value.
    m_maxTexture = probedMaxTexSize();
    placeInput();
}

// Can run again when the limit changes. Going to tiles needs the texels back on the host; going to
// a whole frame uploads the host copy that tiled mode kept.
void MorvantaProcessor::placeInput() {
    tiledMode = exceedsMaxTextureSize(inputSize.width, inputSize.height, m_maxTexture);
    if (tiledMode) {
        // Each tile uploads its own part; no texture holds the whole frame.
        restoreInputImage();
        // Dropped after restoreInputImage, which may have to read the texels from this very
        // texture.
        sourceTexture.reset();
        log("DEVDBG", "init: image", inputSize.width, "x", inputSize.height, "exceeds max texture",
            m_maxTexture, "— tiled mode");
        return;
    }
    createSourceTexture();
    // The source texture holds the same texels; the host copy is read back if tiles need it.
    if (sourceTexture) {
        // Skipped when the upload failed, so the host copy then remains.
        inputImage.release();
    }
}

// Moves the input only when the mode flips. With a 6000 x 4000 image, going from a limit of 8192
// to 4096 switches to tiles; going from 8192 to 7000 just stores the number.
void MorvantaProcessor::setMaxTextureSize(int size) {
    m_maxTexture = size;
    if (exceedsMaxTextureSize(inputSize.width, inputSize.height, size) != tiledMode) {
        placeInput();
    }
}

MorvantaProcessor::~MorvantaProcessor() {
    // The graph's kernels and kept textures go before the queue they were made on.
    m_graph.reset();
    // The reader was also made on the queue, so it and the textures go before the queue is
    // returned for others to borrow.
    bytesReader.reset();
    outputTexture.reset();
    sourceTexture.reset();
    if (ownsQueue && commandQueue) {
        morvanta::DeviceManager::instance().releaseCommandQueue(commandQueue);
    }
}

void MorvantaProcessor::createSourceTexture() {
    log("DEVDBG", "creating source texture", inputImage.cols, "x", inputImage.rows);
    // The queue is tested first because the message depends on it. On each failure sourceTexture
    // stays null, which later runs treat as nothing to render.
    if (!commandQueue || inputImage.type() != CV_32FC4 || !inputImage.isContinuous()) {
        // Nothing to upload to, or nothing the upload can read.
        reportProcessingError(m_guard,
                              commandQueue ? kMemoryMessage : "No GPU device is available.");
        log("*ERROR*", "Failed to create source texture",
            commandQueue ? "input is not continuous RGBA float" : "no command queue");
        return;
    }
    try {
        sourceTexture = upload(commandQueue, inputImage);
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kMemoryMessage);
        log("*ERROR*", "Failed to create source texture", error.what());
        sourceTexture.reset();
    }
}

bool MorvantaProcessor::ready() const {
    // m_catalogue is null for an engine made with a snapshot. useSnapshot can replace a snapshot
    // but not remove it, so the catalogue is not dereferenced in that case.
    return canProcess(m_guard,
                      m_snapshot ? m_snapshot->filmProfiles : m_catalogue->has_film_profiles());
}

// Changes the caller's State, and has to run before the graph renders from it. The snapshot wins
// when there are both.
void MorvantaProcessor::prepareRun(morvanta::State& state) {
    if (m_snapshot) {
        state.film.profile.set_cache_dir_path(m_snapshot->filmLutsCacheDir);
        state.film.profile.set_storage_dir_path(m_snapshot->containerDir);
        return;
    }
    state.film.profile.set_cache_dir_path(m_catalogue->film_luts_cache_dir());
    state.film.profile.set_storage_dir_path(m_catalogue->container_dir());
}

void MorvantaProcessor::filmProcess(morvanta::State& state, bool make_output) {
    if (!ready()) {
        return;
    }
    // Tested before the source texture, because a tiled engine has none and would otherwise be
    // skipped as failed.
    if (tiledMode) {
        log("DEVDBG", "filmProcess fullframe: image", inputImage.cols, "x", inputImage.rows,
            "— tiled mode, routing to tiled with tileSize", tileSize);
        filmProcessTiled(state, tileSize);
        return;
    }
    if (!sourceTexture) {
        log("*ERROR*", "filmProcess fullframe: null textures, skipping");
        return;
    }
    log("DEVDBG", "filmProcess fullframe: texture", inputSize.width, "x", inputSize.height);
    Stopwatch stopwatch("filmProcess fullframe", true);
    prepareRun(state);
    // The last output goes back to the pool first: this run's stages take its memory. An output
    // made over a texture's own memory holds that texture until let go.
    outputTexture.reset();
    outputBytes.release();
    // An ordinary host image is kept here so that makeOutputImage can read into its memory again;
    // if the render fails it still holds the earlier frame. One made over a texture offers no such
    // reuse and would keep that texture out of the pool during the run.
    if (make_output && isHeldTexels(outputImage)) {
        outputImage.release();
    }
    outputTexture = render(m_guard, commandQueue, state, sourceTexture);
    if (!outputTexture) {
        return;
    }
    log("DEVDBG", "filmProcess fullframe done:", stopwatch.elapsedMs(), "ms");
    stopwatch.stop();
    if (make_output) {
        // With every stage off, outputTexture is this same texture and keeps it alive. Clearing
        // sourceTexture also lets makeOutputImage consider mapping it, since the two pointers no
        // longer match.
        if (renderOnce) {
            sourceTexture.reset();
        }
        makeOutputImage();
    }
}

void MorvantaProcessor::filmProcessOnce(morvanta::State& state, Read read) {
    renderOnce = true;
    // Floats need the host image anyway, and tiles have no single output texture to convert on the
    // device, so both take the path that fills outputImage.
    if (read == Read::Floats || tiledMode) {
        filmProcess(state, true);
        if (read == Read::Bytes && !outputImage.empty()) {
            // Tiles are stitched on the host: their floats are converted there.
            outputBytes = fromFloatRgba(outputImage);
            outputImage.release();
        }
        return;
    }
    // Noted before the run, since a repeated call finds no source: filmProcess then returns early
    // with the old outputTexture in place, and without this flag those bytes would be read again
    // as if new.
    const bool first = sourceTexture != nullptr;
    // No float image is asked for, so filmProcess leaves the source alone and it is dropped below,
    // just before the bytes are read.
    filmProcess(state, false);
    if (first && outputTexture) {
        sourceTexture.reset();
        makeOutputBytes();
    }
}

bool MorvantaProcessor::filmProcessViewported(morvanta::State& state,
                                              morvanta::math::float2 image_size,
                                              const morvanta::math::float4& region,
                                              morvanta::math::float2 target_size, bool make_output,
                                              const std::function<bool()>& cancelled) {
    if (!ready()) {
        return false;
    }
    // This also turns away a tiled engine, which holds no source texture; viewport runs have no
    // tiled route.
    if (!sourceTexture) {
        log("*ERROR*", "filmProcess viewported: null textures, skipping");
        return false;
    }
    log("DEVDBG", "filmProcess viewported: texture", inputSize.width, "x", inputSize.height,
        "screen", static_cast<int>(target_size(0)), "x", static_cast<int>(target_size(1)));
    Stopwatch stopwatch("filmProcess viewported", true);
    prepareRun(state);
    const auto viewport = std::make_shared<morvanta::ViewPortHolder>(
        morvanta::ViewPortHolder::Pair{region(0), region(1)},
        morvanta::ViewPortHolder::Pair{region(2), region(3)},
        morvanta::ViewPortHolder::Pair{target_size(0), target_size(1)},
        morvanta::ViewPortHolder::Pair{image_size(0), image_size(1)});
    // Kept outputs are valid only for this very region of this engine's source.
    std::string place = m_sourceName + ": ";
    // Nine significant digits tell any two different floats apart, so two regions cannot share a
    // key by rounding: 0.1f gives "0.100000001 " and 0.5f gives "0.5 ". The trailing space stops
    // neighbouring numbers from running together.
    for (const float value : {image_size(0), image_size(1), region(0), region(1), region(2),
                              region(3), target_size(0), target_size(1)}) {
        // The longest finite float, such as -1.23456789e-38, takes 15 characters; with the space
        // and the terminator that is 17.
        char number[32];
        std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(value));
        place += number;
    }
    // Anything before the graph's output is let go: a failed or stopped run shows nothing old.
    outputTexture.reset();
    outputImage.release();
    outputBytes.release();
    std::shared_ptr<TextureHolder> output;
    try {
        // Kernels and textures belong to the queue they were made on, so a graph on another queue
        // cannot be used. Replacing it changes this engine's pointer only; other engines sharing
        // the old graph keep it.
        if (!m_graph || m_graph->queue() != commandQueue) {
            m_graph = std::make_shared<morvanta::processor::RenderGraph>(commandQueue, "");
        }
        // Only a snapshot carries a budget; without one the graph keeps the budget it already has.
        if (m_snapshot && m_graph->budget() != m_snapshot->stageCacheBytes) {
            m_graph->set_budget(m_snapshot->stageCacheBytes);
        }
        output = m_graph->render(state, sourceTexture, place, viewport, cancelled);
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to film process (viewported)", error.what());
        return false;
    } catch (...) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to film process (viewported): unknown error");
        return false;
    }
    // Failures have returned above through the handlers, so a null output here means the run was
    // cancelled. It is logged but latches no error.
    if (!output) {
        log("DEBUG", "filmProcess viewported: stopped by a newer request after",
            stopwatch.elapsedMs(), "ms");
        return false;
    }
    outputTexture = output;
    log("DEVDBG", "filmProcess viewported done:", stopwatch.elapsedMs(), "ms");
    stopwatch.stop();
    // The caller gets true with outputTexture set and both host outputs empty, and can read back
    // later.
    if (!make_output) {
        return true;
    }
    makeOutputImage();
    // Turns a failed read-back into false, since makeOutputImage reports failure by leaving the
    // image empty.
    return !outputImage.empty();
}

void MorvantaProcessor::makeOutputImage() {
    if (inputSize.empty() || inputType != CV_32FC4) {
        log("*ERROR*", "makeOutputImage: input is not RGBA float",
            "empty:", inputSize.empty() ? 1 : 0, "type:", inputType, "expected:", CV_32FC4);
        return;
    }
    // A reference on purpose: a copied shared_ptr would raise use_count to at least two, and the
    // sole-holder test below could never pass.
    const std::shared_ptr<TextureHolder>& rendered = outputTexture;
    if (!rendered) {
        outputImage.release();
        return;
    }
    // A whole-frame texture nothing else holds is the host's memory on a device that shares it:
    // the output is made over it, so the frame does not stand a fourth time on the host.
    if (rendered != sourceTexture && rendered.use_count() == 1 &&
        rendered->get_pixel_format() == morvanta::TextureDesc::PixelFormat::rgba32float &&
        rendered->get_width() == static_cast<std::size_t>(inputSize.width) &&
        rendered->get_height() == static_cast<std::size_t>(inputSize.height)) {
        try {
            // A null result means the texels cannot be shared, and control falls through to the
            // copying read. On success outputTexture stays set too, so the histogram can still be
            // computed from it.
            if (std::shared_ptr<const void> texels = morvanta::opencl::map_host_texels(rendered)) {
                outputImage.release();
                outputImage = matOver(inputSize, CV_32FC4, std::move(texels));
                return;
            }
        } catch (const std::exception& error) {
            // Logged without latching the guard, because the read-back below can still deliver the
            // frame.
            log("*ERROR*", "Failed to map the output, reading it back", error.what());
        }
    }
    // A frame read before is not kept beside the new one: its memory is read into again when
    // nothing else holds it (no fresh pages to fault in), else let go first.
    const bool reusable = outputImage.size() == inputSize && outputImage.type() == CV_32FC4 &&
                          outputImage.isContinuous() && outputImage.u &&
                          outputImage.u->refcount == 1 && !isHeldTexels(outputImage);
    if (!reusable) {
        outputImage.release();
        outputImage = cv::Mat(inputSize, CV_32FC4);
    }
    try {
        // The constructor does the whole read, so the object has no further use. The byte count is
        // the full image: 4000 x 3000 pixels at 16 bytes give 192,000,000.
        morvanta::RgbaFromTexture read(
            commandQueue, outputImage.ptr<float>(), outputImage.total() * outputImage.elemSize(),
            rendered, false, false, morvanta::RgbaFromTexture::kKernelName, true, "");
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to prepare output buffer", error.what());
        // A read that failed midway may have overwritten part of the memory, so no image is left
        // rather than a mixed one.
        outputImage.release();
    } catch (...) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to prepare output buffer: unknown error");
        outputImage.release();
    }
}

void MorvantaProcessor::makeOutputBytes() {
    // Comes first because outputBytes shares bytesMemory's data after a good read. Dropping it
    // brings the count back to one, unless a caller kept a copy, and so makes the memory reusable
    // below.
    outputBytes.release();
    const std::shared_ptr<TextureHolder>& rendered = outputTexture;
    if (!rendered) {
        return;
    }
    // Taken from the texture, not from the input, as a viewport render can have another size.
    const cv::Size size(static_cast<int>(rendered->get_width()),
                        static_cast<int>(rendered->get_height()));
    // Read into the last bytes' memory once nothing else holds it: no fresh pages to fault in.
    if (bytesMemory.size() != size || bytesMemory.u->refcount != 1) {
        // On the first call bytesMemory is empty and has no UMatData; the size test ahead of the
        // count test keeps that null pointer from being read.
        bytesMemory.release();
        bytesMemory = cv::Mat(size, CV_8UC3);
    }
    try {
        // Kept across calls, so later reads do not build the converter again.
        if (!bytesReader) {
            bytesReader = std::make_unique<morvanta::Bgr8FromTexture>(commandQueue, "");
        }
        bytesReader->read(rendered, bytesMemory.data, bytesMemory.total() * bytesMemory.elemSize());
        // Shares the memory instead of copying it, and is reached only after a good read; a
        // failure leaves outputBytes empty as released above.
        outputBytes = bytesMemory;
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to read the output bytes", error.what());
    } catch (...) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "Failed to read the output bytes: unknown error");
    }
}

// Does nothing when the host copy is still there, or when there is no texture to read it from.
void MorvantaProcessor::restoreInputImage() {
    if (!inputImage.empty() || !sourceTexture) {
        return;
    }
    // A newly allocated Mat has no gaps between rows, so one byte count covers it. It becomes
    // inputImage only after a good read, so a failed one does not pass for the input.
    cv::Mat texels(inputSize, CV_32FC4);
    const morvanta::Error read =
        sourceTexture->get_contents(texels.ptr<float>(), texels.total() * texels.elemSize());
    // This call returns its error instead of throwing, so the code has to be tested.
    if (read.code.value() != 0) {
        log("*ERROR*", "Failed to read the source texture back", read.message());
        return;
    }
    inputImage = texels;
}

void MorvantaProcessor::computeHistogram() {
    // With nothing rendered the previous histogram stays as it was.
    const std::shared_ptr<TextureHolder>& rendered = outputTexture;
    if (!rendered) {
        return;
    }
    morvanta::HistogramImage::Options options;
    options.trim = false;
    options.transform = 1;
    options.space = morvanta::processor::make_default_stream_input_desc();
    options.direction = MVNT_Forward;
    options.luma_type = morvanta::MORVANTA_LUMA_TYPE_YCbCr;
    morvanta::HistogramImage job(commandQueue, rendered, options, true, "");
    // Has to run before the result is fetched. If it throws, the member histogram keeps its
    // earlier value.
    job.process();
    histogram = job.get_histogram();
}
