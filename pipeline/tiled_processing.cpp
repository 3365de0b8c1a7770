/*
 * Renders a float RGBA image on the GPU in overlapping tiles, for images larger than one texture
 * can be. The probe functions find the largest square of which the device can hold two, and
 * computeTileSize derives from such a limit a tile whose halo still fits. filmProcessTiled then
 * walks the tiles row by row; processTile uploads one with its halo, runs the film pass, waits,
 * reads it back and has stitchTile blend it into outputImage. The order matters, because each tile
 * fades in over pixels its left and upper neighbours have already written.
 */
#include "pipeline/tiled_processing.h"

#include "app/logger.h"
#include "app/processing_guard.h"
#include "app/stopwatch.h"
#include "film/effects/effects.h"
#include "gpu/framework/device_manager.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/expected_failures.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_filter.h"
#include "pipeline/morvanta_processor.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace {

using morvanta::TextureDesc;
using morvanta::TextureHolder;

constexpr const char* kTag = "[Mor Proc]";
constexpr const char* kGpuMessage = "A GPU operation error has occurred.";
// Must stay ascending, as the probe stops at the first size that fails.
constexpr std::array<int, 12> kCandidates = {1024,  2048,  4096,  6144,  8192,  10240,
                                             12288, 14336, 16384, 20480, 24576, 32768};

// One value for the whole process; 0 means that no size has been found yet.
std::atomic<int>& probed() {
    static std::atomic<int> size{0};
    return size;
}

template <class... Parts>
void log(const char* level, const Parts&... parts) {
    Logger::instance().log(level, kTag, parts...);
}

// For positive b: 10000 over 7192 gives 2, where plain division gives 1.
int ceilDiv(int a, int b) {
    return (a + b - 1) / b;
}

} // namespace

// Writes the core of tw by th at (x, y), plus up to kFadeWidth pixels beyond it to the right and
// below. Those extra pixels are what the next tile fades in over: its weight rises from 0 on its
// first column or row to 1 on the kFadeWidth-th. The image's own left and top edges have no
// earlier tile and so no ramp. (x0, y0) is where the tile's first pixel lies in the image, and the
// tile must hold the extra pixels too.
void stitchTile(cv::Mat& output, const cv::Mat& tile, int x, int y, int tw, int th, int x0,
                int y0) {
    const int extraX = x + tw < output.cols ? std::min(kFadeWidth, output.cols - x - tw) : 0;
    const int extraY = y + th < output.rows ? std::min(kFadeWidth, output.rows - y - th) : 0;
    constexpr float kRamp = static_cast<float>(kFadeWidth - 1);
    for (int t = 0; t < th + extraY; ++t) {
        const float wy = y > 0 && t < kFadeWidth ? static_cast<float>(t) / kRamp : 1.0f;
        const auto* from = tile.ptr<cv::Vec4f>(y - y0 + t) + (x - x0);
        auto* to = output.ptr<cv::Vec4f>(y + t) + x;
        for (int i = 0; i < tw + extraX; ++i) {
            const float wx = x > 0 && i < kFadeWidth ? static_cast<float>(i) / kRamp : 1.0f;
            const float weight = wx * wy;
            if (weight >= 1.0f) {
                to[i] = from[i];
            } else {
                to[i] = to[i] * (1.0f - weight) + from[i] * weight;
            }
        }
    }
}

// Runs a pass that reads the texture into a single texel, which is then dropped. processTile puts
// it between the film pass and the readback.
void waitForTexture(const void* command_queue, const std::shared_ptr<TextureHolder>& texture) {
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    const auto texel = desc.make(command_queue, nullptr);
    morvanta::PassKernel barrier(command_queue, texture, texel, true, "");
    barrier.process();
}

// The effects' reach comes from the size given; runHalo passes that of the full image, so all
// tiles share one halo. The fade width is added because stitchTile also uses pixels beyond the
// core, and these need their full surroundings as well.
int tileHalo(const morvanta::State& state, int width, int height) {
    return kFadeWidth + morvanta::effects::chain_halo(state, width, height);
}

int probedMaxTexSize() {
    return probed();
}

// Gives the last size that worked, or 0 if even the smallest failed: with 8192 accepted and 10240
// refused the result is 8192.
int probeTextureEdge(const void* command_queue) {
    int result = 0;
    TextureDesc desc;
    // The first size the device refuses ends the probe; its refusal is no error.
    const morvanta::opencl::ExpectedFailures expected;
    for (const int size : kCandidates) {
        desc.width = static_cast<std::size_t>(size);
        desc.height = static_cast<std::size_t>(size);
        try {
            const auto first = desc.make(command_queue, nullptr);
            if (!first) {
                break;
            }
            // Made while the first is still held, as a tile needs a source and a destination at
            // the same time. Both are let go before the next size is tried.
            const auto second = desc.make(command_queue, nullptr);
            if (!second) {
                break;
            }
            result = size;
        } catch (const std::exception& error) {
            log("DEVDBG", "probeMaxTexSize: alloc failed at", size, error.what());
            break;
        } catch (...) {
            log("DEVDBG", "probeMaxTexSize: alloc failed at", size, "(unknown exception)");
            break;
        }
    }
    return result;
}

int probeMaxTexSize() {
    if (probed() > 0) {
        return probed();
    }
    auto& devices = morvanta::DeviceManager::instance();
    const void* queue = devices.acquireCommandQueue();
    if (!queue) {
        log("*ERROR*", "probeMaxTexSize: no command queue available");
        return 0;
    }
    const int result = probeTextureEdge(queue);
    devices.releaseCommandQueue(queue);
    // A result of 0 reads as not probed, so a failed probe is tried again on the next call.
    probed() = result;
    return result;
}

// One side over the limit is enough: 9000 x 6000 exceeds 8192. A maximum of 0, the value before a
// probe, never counts as exceeded.
bool exceedsMaxTextureSize(int width, int height, int maximum) {
    return maximum > 0 && (width > maximum || height > maximum);
}

// The core size for square tiles, or 0 when none is possible. For 10000 x 7000, a limit of 8192
// and a margin of 500, usable is 7192, which gives 2 tiles across and 1 down; the larger of 5000
// and 7000 is 7000, and with both margins 8000 still fits the limit.
int computeTileSize(int width, int height, int max_texture, int margin) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // A core narrower than its halo would render the frame many times over in slivers.
    const int usable = max_texture - 2 * margin;
    if (usable <= 0 || usable < margin) {
        return 0;
    }
    const int tilesX = std::max(1, ceilDiv(width, usable));
    const int tilesY = std::max(1, ceilDiv(height, usable));
    return std::max(ceilDiv(width, tilesX), ceilDiv(height, tilesY));
}

// Zero or more in m_tileHalo replaces the computed halo; a negative value leaves it to tileHalo.
int MorvantaProcessor::runHalo(const morvanta::State& state) const {
    return m_tileHalo >= 0 ? m_tileHalo : tileHalo(state, inputImage.cols, inputImage.rows);
}

// A size below 1 asks for the tile size to be computed and needs m_maxTexture; a positive one is
// used as given.
void MorvantaProcessor::filmProcessTiled(morvanta::State& state, int size) {
    if (!ready()) {
        return;
    }
    restoreInputImage();
    if (inputImage.empty() || inputImage.type() != CV_32FC4) {
        log("*ERROR*", "filmProcessTiled: input is not RGBA float",
            "empty:", inputImage.empty() ? 1 : 0, "type:", inputImage.type());
        return;
    }
    int margin = 0;
    if (size < 1) {
        if (m_maxTexture < 1) {
            log("*ERROR*", "filmProcessTiled: auto tile-size requested but probe never ran (call "
                           "probeMaxTexSize first or pass an explicit tileSize)");
            return;
        }
        margin = runHalo(state);
        size = computeTileSize(inputImage.cols, inputImage.rows, m_maxTexture, margin);
        if (size < 1) {
            // Held to what fits, the glows would stop at every seam.
            reportProcessingError(m_guard,
                                  "The glows reach too far for this device's largest texture: "
                                  "lower the halation or bloom spread to render this image.");
            log("*ERROR*", "filmProcessTiled: GPU max texture", m_maxTexture,
                "is too small to host the halo (", margin, ")");
            // Leaves no earlier frame behind that could pass for the result of this run.
            outputImage.release();
            return;
        }
    } else {
        margin = runHalo(state);
    }
    log("DEVDBG", "filmProcessTiled: image", inputImage.cols, "x", inputImage.rows, "tile", size,
        "halo", margin);
    Stopwatch stopwatch("filmProcessTiled", true);
    // The pixels start unset. The tile that first reaches a pixel writes it at full weight, so
    // stitchTile does not blend with an unset value.
    outputImage = cv::Mat(inputImage.size(), CV_32FC4);
    prepareRun(state);
    int tiles = 0;
    for (int y = 0; y < inputImage.rows; y += size) {
        // The last row and column of tiles are cut to what is left: width 10000 with size 7000
        // gives cores of 7000 and 3000.
        const int th = std::min(size, inputImage.rows - y);
        for (int x = 0; x < inputImage.cols; x += size) {
            const int tw = std::min(size, inputImage.cols - x);
            if (!processTile(state, tiles, x, y, tw, th, margin)) {
                // A half-rendered frame is never handed on.
                outputImage.release();
                return;
            }
            ++tiles;
        }
    }
    log("DEVDBG", "filmProcessTiled done:", tiles, "tiles in", stopwatch.elapsedMs(), "ms");
    stopwatch.stop();
}

// False means that the failure has been reported and logged, and that this tile has not touched
// outputImage.
bool MorvantaProcessor::processTile(morvanta::State& state, int index, int x, int y, int tw, int th,
                                    int margin) {
    const int cols = inputImage.cols;
    const int rows = inputImage.rows;
    // The halo is clipped at the image's borders: a core from 7000 to 10000 with margin 500 in an
    // image 10000 wide gives x0 = 6500, x1 = 10000 and w = 3500.
    const int x0 = std::max(0, x - margin);
    const int y0 = std::max(0, y - margin);
    const int x1 = std::min(cols, x + tw + margin);
    const int y1 = std::min(rows, y + th + margin);
    const int w = x1 - x0;
    const int h = y1 - y0;
    // A region keeps the row stride of the full image; the clone packs its rows, so they can be
    // uploaded from one pointer.
    const cv::Mat tileInput = inputImage(cv::Rect(x0, y0, w, h)).clone();
    cv::Mat tileResult(h, w, CV_32FC4);

    TextureDesc desc;
    desc.width = static_cast<std::size_t>(w);
    desc.height = static_cast<std::size_t>(h);
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    try {
        if (!commandQueue) {
            throw std::runtime_error("no command queue");
        }
        // Makes the chosen tile fail on the same path as a real allocation error.
        if (index == m_tileFault) {
            throw std::runtime_error("injected allocation failure");
        }
        source = desc.make(commandQueue, tileInput.ptr<float>());
        destination = desc.make(commandQueue, nullptr);
        if (!source || !destination) {
            throw std::runtime_error("texture allocation returned null");
        }
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, "A memory allocation error has occurred while tiling.");
        log("*ERROR*", "filmProcessTiled: failed to allocate tile textures", "tile", x, y, w, "x",
            h, error.what());
        return false;
    }

    // Places the tile in the full frame: origin and extent as fractions, then both sizes in
    // pixels. For the 3500 pixels from 6500 of 10000, the horizontal values are 0.65 and 0.35.
    const auto viewport = std::make_shared<morvanta::ViewPortHolder>(
        morvanta::ViewPortHolder::Pair{static_cast<float>(x0) / static_cast<float>(cols),
                                       static_cast<float>(y0) / static_cast<float>(rows)},
        morvanta::ViewPortHolder::Pair{static_cast<float>(w) / static_cast<float>(cols),
                                       static_cast<float>(h) / static_cast<float>(rows)},
        morvanta::ViewPortHolder::Pair{static_cast<float>(w), static_cast<float>(h)},
        morvanta::ViewPortHolder::Pair{static_cast<float>(cols), static_cast<float>(rows)});
    try {
        morvanta::processor::Film film(commandQueue, state, source, destination, viewport, false,
                                       "");
        film.process();
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "filmProcessTiled: film process failed at tile", x, y, error.what());
        return false;
    }
    try {
        waitForTexture(commandQueue, destination);
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "filmProcessTiled: pass kernel failed at tile", x, y, error.what());
        return false;
    }
    try {
        // 16 bytes per pixel, four 32-bit floats. The readback can fail by a returned code or by
        // an exception, so both are handled.
        const morvanta::Error read = destination->get_contents(
            tileResult.ptr<float>(),
            static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 16);
        if (read.code) {
            reportProcessingError(m_guard, kGpuMessage);
            log("*ERROR*", "filmProcessTiled: readback returned error at tile", x, y,
                read.message());
            return false;
        }
    } catch (const std::exception& error) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "filmProcessTiled: readback threw at tile", x, y, error.what());
        return false;
    } catch (...) {
        reportProcessingError(m_guard, kGpuMessage);
        log("*ERROR*", "filmProcessTiled: readback threw at tile", x, y, "(unknown exception)");
        return false;
    }
    stitchTile(outputImage, tileResult, x, y, tw, th, x0, y0);
    return true;
}
