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
    cmsUInt32Number format;
    int bytesPerPixel;
};

void runChunk(IccTransformChunk chunk) {
    cmsHTRANSFORM transform =
        cmsCreateTransform(chunk.from, chunk.format, chunk.to, chunk.format, INTENT_PERCEPTUAL, 0);
    if (!transform) {
        Logger::instance().log("DEVDBG", kTag,
                               "ICC transform (par): Failed to create transform for chunk",
                               chunk.rowBegin);
        chunk.failures->fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    const int columns = chunk.source->cols;
    const std::size_t offset =
        static_cast<std::size_t>(chunk.rowBegin) * columns * chunk.bytesPerPixel;
    const auto pixels = static_cast<cmsUInt32Number>(chunk.rowEnd - chunk.rowBegin) * columns;
    cmsDoTransform(transform, chunk.source->data + offset, chunk.destination->data + offset,
                   pixels);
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

    cmsUInt32Number format = 0;
    int bytesPerPixel = 0;
    switch (source.type()) {
    case CV_8UC3:
        format = TYPE_BGR_8;
        bytesPerPixel = 3;
        break;
    case CV_16UC3:
        format = TYPE_BGR_16;
        bytesPerPixel = 6;
        break;
    case CV_32FC4:
        format = TYPE_RGBA_FLT;
        bytesPerPixel = 16;
        break;
    default:
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par): Invalid image type");
        return false;
    }
    destination.create(source.rows, source.cols, source.type());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& [begin, end] :
         iccChunkRows(source.rows, std::thread::hardware_concurrency())) {
        try {
            threads.emplace_back(runChunk,
                                 IccTransformChunk{&source, &destination, &failures, begin, end,
                                                   from, to, format, bytesPerPixel});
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
