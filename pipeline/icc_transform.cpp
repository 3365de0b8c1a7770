#include "pipeline/icc_transform.h"

#include "app/logger.h"
#include "platform/huge_pages.h"
#include "platform/parallel_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char* kTag = "[ICC]";

// A colorant's X, Y or Z beyond this is no colour: the connection space's white is about 1 in
// each, and the widest real primaries stay within about twice that.
constexpr double kFarOutside = 4.0;

// Two RGB matrix-shaper profiles (every built-in one, most embedded ones) convert through tables
// of their own curves and one matrix: Little CMS's unoptimised pipeline gives the same colours
// within rounding but takes many times longer per pixel, and its precalculated tables put 16-bit
// colours visibly off.
class MatrixShaperPair {
public:
    // Null unless both profiles are RGB matrix-shapers with parametric curves that Little CMS
    // would use as such (no colour tables).
    static std::shared_ptr<const MatrixShaperPair> make(cmsHPROFILE from, cmsHPROFILE to,
                                                        int depth) {
        Shaper in;
        Shaper out;
        if (!read(from, in) || !read(to, out)) {
            return nullptr;
        }
        // The tables follow from the matrices and the curves' parameters alone, and take longer
        // to make than a view takes to convert: pairs met lately are kept by those numbers (a
        // handle may be another profile at the same address later).
        std::vector<double> key{static_cast<double>(depth)};
        for (const Shaper* shaper : {&in, &out}) {
            for (const auto& row : shaper->matrix) {
                key.insert(key.end(), row.begin(), row.end());
            }
            for (cmsToneCurve* curve : shaper->curves) {
                const cmsFloat64Number* parameters = cmsGetToneCurveParams(curve);
                if (!parameters) {
                    return nullptr;
                }
                key.push_back(cmsGetToneCurveParametricType(curve));
                key.insert(key.end(), parameters, parameters + kCurveParameters);
            }
        }
        static std::mutex lock;
        static std::vector<std::pair<std::vector<double>, std::shared_ptr<const MatrixShaperPair>>>
            kept;
        {
            const std::lock_guard hold(lock);
            const auto found = std::ranges::find(kept, key, &decltype(kept)::value_type::first);
            if (found != kept.end()) {
                return found->second;
            }
        }
        std::shared_ptr<const MatrixShaperPair> pair = build(in, out, depth);
        if (pair) {
            const std::lock_guard hold(lock);
            if (kept.size() >= kKeptPairs) {
                kept.erase(kept.begin());
            }
            kept.emplace_back(std::move(key), pair);
        }
        return pair;
    }

    // BGR pixels of 8 or 16 bits.
    template <class T>
    void convert(const T* in, T* out, std::size_t pixels) const {
        for (std::size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
            const float rgb[3]{m_input[0][in[2]], m_input[1][in[1]], m_input[2][in[0]]};
            for (int channel = 0; channel < 3; ++channel) {
                const auto& row = m_matrix[channel];
                const float linear = row[0] * rgb[0] + row[1] * rgb[1] + row[2] * rgb[2];
                const float value = shape(channel, linear) * m_maximum + 0.5f;
                out[2 - channel] = static_cast<T>(std::clamp(value, 0.0f, m_maximum + 0.49f));
            }
        }
    }

private:
    // The inverse curves are sampled at x = t^4, even in t: their steep start near black (a pure
    // gamma's is infinite) becomes smooth enough for linear interpolation to stay far below a
    // 16-bit step.
    static constexpr int kOutputPoints = 4096;
    // What a parametric segment holds (cmsCurveSegment::Params).
    static constexpr std::size_t kCurveParameters = 10;
    // Pairs kept: the working space to a display or two, and a few sources to the working space.
    static constexpr std::size_t kKeptPairs = 6;

    struct Shaper {
        std::array<std::array<double, 3>, 3> matrix; // linear RGB to XYZ (D50)
        std::array<cmsToneCurve*, 3> curves;         // lent by the profile
    };

    static bool read(cmsHPROFILE profile, Shaper& shaper) {
        if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsGetPCS(profile) != cmsSigXYZData ||
            !cmsIsMatrixShaper(profile)) {
            return false;
        }
        for (const cmsTagSignature table :
             {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag,
              cmsSigBToA2Tag, cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigBToD0Tag,
              cmsSigBToD1Tag, cmsSigBToD2Tag}) {
            if (cmsIsTag(profile, table)) {
                return false;
            }
        }
        const cmsTagSignature colorants[3]{cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                           cmsSigBlueColorantTag};
        const cmsTagSignature curves[3]{cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int channel = 0; channel < 3; ++channel) {
            const auto* xyz =
                static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[channel]));
            shaper.curves[channel] =
                static_cast<cmsToneCurve*>(cmsReadTag(profile, curves[channel]));
            // Tabulated curves are left to Little CMS: it reads them through a 16-bit step, which
            // these tables would not follow near black.
            if (!xyz || !shaper.curves[channel] ||
                cmsGetToneCurveParametricType(shaper.curves[channel]) == 0) {
                return false;
            }
            shaper.matrix[0][channel] = xyz->X;
            shaper.matrix[1][channel] = xyz->Y;
            shaper.matrix[2][channel] = xyz->Z;
        }
        return true;
    }

    static bool invert(const std::array<std::array<double, 3>, 3>& m,
                       std::array<std::array<double, 3>, 3>& inverse) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::abs(det) < 1e-12) {
            return false;
        }
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The cofactor of the transposed position.
                const int r0 = (column + 1) % 3;
                const int r1 = (column + 2) % 3;
                const int c0 = (row + 1) % 3;
                const int c1 = (row + 2) % 3;
                inverse[row][column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
            }
        }
        return true;
    }

    static std::shared_ptr<const MatrixShaperPair> build(const Shaper& in, const Shaper& out,
                                                         int depth) {
        std::array<std::array<double, 3>, 3> toInverse{};
        if (!invert(out.matrix, toInverse)) {
            return nullptr;
        }
        auto pair = std::make_shared<MatrixShaperPair>();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) {
                    sum += toInverse[row][k] * in.matrix[k][column];
                }
                pair->m_matrix[row][column] = static_cast<float>(sum);
                if (!std::isfinite(pair->m_matrix[row][column])) {
                    return nullptr;
                }
            }
        }
        const int codes = depth == CV_16U ? 65536 : 256;
        pair->m_maximum = static_cast<float>(codes - 1);
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<float>& table = pair->m_input[channel];
            table.resize(codes);
            for (int code = 0; code < codes; ++code) {
                table[code] = cmsEvalToneCurveFloat(in.curves[channel],
                                                    static_cast<float>(code) / pair->m_maximum);
            }
            cmsToneCurve* inverse = cmsReverseToneCurve(out.curves[channel]);
            if (!inverse) {
                return nullptr;
            }
            std::vector<float>& shaped = pair->m_output[channel];
            shaped.resize(kOutputPoints + 1);
            for (int i = 0; i <= kOutputPoints; ++i) {
                const double t = static_cast<double>(i) / kOutputPoints;
                shaped[i] = cmsEvalToneCurveFloat(inverse, static_cast<float>(t * t * t * t));
            }
            cmsFreeToneCurve(inverse);
        }
        return pair;
    }

    float shape(int channel, float linear) const {
        // std::clamp passes NaN through, and a NaN index reads far outside the table.
        const float held = linear > 0.0f ? std::min(linear, 1.0f) : 0.0f;
        const float t = std::sqrt(std::sqrt(held)) * kOutputPoints;
        const int i = std::min(static_cast<int>(t), kOutputPoints - 1);
        const std::vector<float>& shaped = m_output[channel];
        return shaped[i] + (t - static_cast<float>(i)) * (shaped[i + 1] - shaped[i]);
    }

    std::array<std::vector<float>, 3> m_input;    // R, G, B: one linear value per code
    std::array<std::array<float, 3>, 3> m_matrix; // source linear RGB to destination linear RGB
    std::array<std::vector<float>, 3> m_output;
    float m_maximum = 255.0f;
};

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
    const MatrixShaperPair* matrixShaper; // when set, used instead of a Little CMS transform
};

void runChunk(IccTransformChunk chunk) {
    if (chunk.matrixShaper) {
        const std::size_t first = static_cast<std::size_t>(chunk.rowBegin) * chunk.source->cols;
        const std::size_t pixels =
            static_cast<std::size_t>(chunk.rowEnd - chunk.rowBegin) * chunk.source->cols;
        if (chunk.source->depth() == CV_16U) {
            chunk.matrixShaper->convert(chunk.source->ptr<ushort>() + 3 * first,
                                        chunk.destination->ptr<ushort>() + 3 * first, pixels);
        } else {
            chunk.matrixShaper->convert(chunk.source->ptr<uchar>() + 3 * first,
                                        chunk.destination->ptr<uchar>() + 3 * first, pixels);
        }
        return;
    }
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

std::string iccProfileFault(cmsHPROFILE profile) {
    if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData ||
        cmsGetPCS(profile) != cmsSigXYZData) {
        return {};
    }
    const struct {
        cmsTagSignature tag;
        const char* name;
    } colorants[]{{cmsSigRedColorantTag, "red"},
                  {cmsSigGreenColorantTag, "green"},
                  {cmsSigBlueColorantTag, "blue"}};
    for (const auto& colorant : colorants) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorant.tag));
        if (!xyz) {
            continue;
        }
        for (const double value : {xyz->X, xyz->Y, xyz->Z}) {
            if (!std::isfinite(value) || std::abs(value) > kFarOutside) {
                return std::string("its ") + colorant.name +
                       " primary lies far outside the colour space";
            }
        }
    }
    return {};
}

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
        // On every core: the deep copy is a whole frame when Apply writes in the working space.
        destination = morvanta::platform::large_mat(source.size(), source.type());
        morvanta::platform::parallelFor(cv::Range(0, source.rows), [&](const cv::Range& rows) {
            cv::Mat target = destination.rowRange(rows.start, rows.end);
            source.rowRange(rows.start, rows.end).copyTo(target);
        });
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

    for (cmsHPROFILE profile : {from, to}) {
        if (const std::string fault = iccProfileFault(profile); !fault.empty()) {
            Logger::instance().log("*ERROR*", kTag,
                                   "ICC transform (par): Refused a profile:", fault);
            destination.release();
            return false;
        }
    }
    const PixelFormats formats = pixelFormats(source.type(), cmsGetColorSpace(from));
    if (formats.input == 0) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par): Invalid image type");
        return false;
    }
    if (destination.size() != source.size() || destination.type() != formats.outputType) {
        destination = morvanta::platform::large_mat(source.size(), formats.outputType);
    }
    // Little CMS's precalculated tables put 16-bit and float colours visibly off, and grey ones
    // more than a step; 8-bit RGB into the working space stays within a step, and much faster.
    const cmsUInt32Number flags = source.type() == CV_8UC3 ? 0 : cmsFLAGS_NOOPTIMIZE;
    const std::shared_ptr<const MatrixShaperPair> matrixShaper =
        source.type() == CV_8UC3 || source.type() == CV_16UC3
            ? MatrixShaperPair::make(from, to, source.depth())
            : nullptr;

    std::atomic<int> failures{0};
    const std::vector<std::pair<int, int>> chunks =
        iccChunkRows(source.rows, std::thread::hardware_concurrency());
    morvanta::platform::parallelFor(
        cv::Range(0, static_cast<int>(chunks.size())), [&](const cv::Range& part) {
            for (int i = part.start; i < part.end; ++i) {
                const auto [begin, end] = chunks[static_cast<std::size_t>(i)];
                runChunk(IccTransformChunk{
                    &source, &destination, &failures, begin, end, from, to, formats.input,
                    formats.output, flags, static_cast<int>(source.elemSize()),
                    static_cast<int>(destination.elemSize()), matrixShaper.get()});
            }
        });

    const int failed = failures.load(std::memory_order_seq_cst);
    if (failed > 0) {
        Logger::instance().log("*ERROR*", kTag, "ICC transform (par):", failed,
                               "chunk(s) failed — no output produced");
        destination.release();
        return false;
    }
    return true;
}
