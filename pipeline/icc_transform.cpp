#include "pipeline/icc_transform.h"

#include "app/logger.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kTag = "[ICC]";

struct IccTransformChunk {
    const cv::Mat* source;
    cv::Mat* destination;
    std::atomic<int>* failures;
    int rowBegin;
    int rowEnd;
    cmsHPROFILE from;
    cmsHPROFILE to;
    cmsUInt32Number inputFormat;
    cmsUInt32Number outputFormat;
    cmsUInt32Number flags;
    int inputBytesPerPixel;
    int outputBytesPerPixel;
};

void runChunk(IccTransformChunk chunk) {
    cmsHTRANSFORM transform =
        cmsCreateTransform(chunk.from, chunk.inputFormat, chunk.to, chunk.outputFormat,
                           INTENT_PERCEPTUAL, chunk.flags);
    if (!transform) {
        Logger::instance().log("DEVDBG", kTag,
                               "ICC transform (par): Failed to create transform for chunk",
                               chunk.rowBegin);
        chunk.failures->fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    const int columns = chunk.source->cols;
    const std::size_t first = static_cast<std::size_t>(chunk.rowBegin) * columns;
    const auto pixels = static_cast<cmsUInt32Number>(chunk.rowEnd - chunk.rowBegin) * columns;
    cmsDoTransform(transform, chunk.source->data + first * chunk.inputBytesPerPixel,
                   chunk.destination->data + first * chunk.outputBytesPerPixel, pixels);
    cmsDeleteTransform(transform);

    // The transform leaves the extra channel unwritten; the source's alpha is kept.
    if (chunk.source->type() == CV_32FC4) {
        for (int row = chunk.rowBegin; row < chunk.rowEnd; ++row) {
            const auto* in = chunk.source->ptr<cv::Vec4f>(row);
            auto* out = chunk.destination->ptr<cv::Vec4f>(row);
            for (int x = 0; x < columns; ++x) {
                out[x][3] = in[x][3];
            }
        }
    }
}

struct PixelFormats {
    cmsUInt32Number input = 0; // 0: not convertible
    cmsUInt32Number output = 0;
    int outputType = 0;
};

// RGB images keep their type; grey and CMYK images, told by the source profile's space, become
// BGR of their depth.
PixelFormats pixelFormats(int type, cmsColorSpaceSignature space) {
    switch (type) {
    case CV_8UC3:
        return {TYPE_BGR_8, TYPE_BGR_8, CV_8UC3};
    case CV_16UC3:
        return {TYPE_BGR_16, TYPE_BGR_16, CV_16UC3};
    case CV_32FC4:
        return {TYPE_RGBA_FLT, TYPE_RGBA_FLT, CV_32FC4};
    case CV_8UC1:
        return space == cmsSigGrayData ? PixelFormats{TYPE_GRAY_8, TYPE_BGR_8, CV_8UC3}
                                       : PixelFormats{};
    case CV_16UC1:
        return space == cmsSigGrayData ? PixelFormats{TYPE_GRAY_16, TYPE_BGR_16, CV_16UC3}
                                       : PixelFormats{};
    case CV_8UC4:
        return space == cmsSigCmykData ? PixelFormats{TYPE_CMYK_8, TYPE_BGR_8, CV_8UC3}
                                       : PixelFormats{};
    case CV_16UC4:
        return space == cmsSigCmykData ? PixelFormats{TYPE_CMYK_16, TYPE_BGR_16, CV_16UC3}
                                       : PixelFormats{};
    default:
        return {};
    }
}

} // namespace

std::vector<std::pair<int, int>> iccChunkRows(int rows, unsigned hardwareThreads) {
    const int threads = std::max(1, static_cast<int>(hardwareThreads));
    const int chunks = std::max(1, std::min(threads, rows / 16));
    const int height = (chunks + rows - 1) / chunks;
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < chunks; ++i) {
        const int begin = i * height;
        if (begin >= rows) {
            break;
        }
        ranges.emplace_back(begin, std::min((i + 1) * height, rows));
    }
    return ranges;
}

bool iccTransformParallel(const cv::Mat& source, cmsHPROFILE from, cv::Mat& destination,
                          cmsHPROFILE to) {
    if (from == to) {
        destination = source.clone();
        return true;
    }
    if (source.rows <= 0 || source.cols <= 0) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par): Invalid image dimensions");
        return false;
    }
    if (!source.isContinuous()) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par): Non-contiguous memory");
        return false;
    }

    const PixelFormats formats = pixelFormats(source.type(), cmsGetColorSpace(from));
    if (formats.input == 0) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par): Invalid image type");
        return false;
    }
    destination.create(source.rows, source.cols, formats.outputType);
    // Little CMS's precalculated tables put 16-bit and float colours visibly off, and grey ones
    // more than a step; 8-bit RGB into the working space stays within a step, and much faster.
    const cmsUInt32Number flags = source.type() == CV_8UC3 ? 0 : cmsFLAGS_NOOPTIMIZE;

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& [begin, end] :
         iccChunkRows(source.rows, std::thread::hardware_concurrency())) {
        try {
            threads.emplace_back(runChunk,
                                 IccTransformChunk{&source, &destination, &failures, begin, end,
                                                   from, to, formats.input, formats.output, flags,
                                                   static_cast<int>(source.elemSize()),
                                                   static_cast<int>(destination.elemSize())});
        } catch (const std::system_error&) {
            // A chunk that could not start converted nothing.
            failures.fetch_add(1, std::memory_order_seq_cst);
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    const int failed = failures.load(std::memory_order_seq_cst);
    if (failed > 0) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par):", failed,
                               "chunk(s) failed — no output produced");
        destination.release();
        return false;
    }
    return true;
}
