#include "pipeline/jpeg_encoder.h"

#include "pipeline/jpeg_escape.h"
#include "platform/parallel_loop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kJfif = 0xE0;    // APP0
constexpr unsigned char kComment = 0xFE; // COM
constexpr unsigned char kScan = 0xDA;    // SOS
constexpr unsigned char kEnd = 0xD9;     // EOI

std::uint16_t bigEndian16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Frame headers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Three components, both chroma ones sampled alike and the luma a whole multiple of them, in a
// pattern libjpeg writes (at most ten blocks per MCU).
void readSampling(const unsigned char* frame, std::size_t length, JpegForm& form) {
    if (length < 6 || frame[5] != 3 || length < 6 + 3 * 3) {
        return;
    }
    int h[3];
    int v[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = frame[6 + 3 * i + 1] >> 4;
        v[i] = frame[6 + 3 * i + 1] & 0x0F;
        if (h[i] < 1 || h[i] > 4 || v[i] < 1 || v[i] > 4) {
            return;
        }
    }
    if (h[1] != h[2] || v[1] != v[2] || h[0] % h[1] != 0 || v[0] % v[1] != 0) {
        return;
    }
    const int x = h[0] / h[1];
    const int y = v[0] / v[1];
    if (x * y + 2 <= 10) {
        form.lumaPerChromaX = x;
        form.lumaPerChromaY = y;
    }
}

// No object with a destructor lives in this frame, which the error jump leaves. The output is
// malloc'ed by libjpeg's memory destination and freed by the caller. `restartInterval` MCUs
// between restart markers, none when 0; the comments go in only with `comments`.
bool compress(const cv::Mat& image, int quality, const JpegForm& form, unsigned restartInterval,
              bool comments, unsigned char** output, unsigned long* size) {
    jpeg_compress_struct info;
    // Failures are told by the result.
    JpegEscape error;
    info.err = quietEscape(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, size);
    info.image_width = static_cast<JDIMENSION>(image.cols);
    info.image_height = static_cast<JDIMENSION>(image.rows);
    const bool colour = image.channels() == 3;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    if (colour) {
        info.comp_info[0].h_samp_factor = form.lumaPerChromaX;
        info.comp_info[0].v_samp_factor = form.lumaPerChromaY;
        for (int c = 1; c < 3; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    info.density_unit = form.densityUnit;
    info.X_density = form.densityX;
    info.Y_density = form.densityY;
    info.restart_interval = restartInterval;
    if (form.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    for (std::size_t i = 0; comments && i < form.comments.size(); ++i) {
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(form.comments[i].data()),
                          static_cast<unsigned int>(form.comments[i].size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr<uchar>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// One whole JPEG of libjpeg's making, freed with it.
struct Encoded {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    bool ok = false;
    Encoded() = default;
    Encoded(const Encoded&) = delete;
    Encoded& operator=(const Encoded&) = delete;
    ~Encoded() { std::free(bytes); }
};

// Where the entropy-coded data after the first scan header starts, and where the frame header's
// height is; 0 when the file is not as libjpeg writes it.
std::size_t scanDataStart(const unsigned char* data, std::size_t size, std::size_t* height) {
    std::size_t position = 2;
    while (position + 4 <= size && data[position] == kMarker) {
        const unsigned char marker = data[position + 1];
        const std::size_t length = bigEndian16(data + position + 2);
        if (position + 2 + length > size) {
            return 0;
        }
        if (isFrameHeader(marker) && length >= 7) {
            *height = position + 5;
        }
        if (marker == kScan) {
            return position + 2 + length;
        }
        position += 2 + length;
    }
    return 0;
}

// Below this many pixels a second thread would not pay for itself.
constexpr std::size_t kParallelPixels = std::size_t{1} << 20;

// A baseline JPEG cut into bands of whole MCU rows, each encoded on its own core, and joined
// with restart markers between them: what one encoder writes with that restart interval, so
// the pixels decode as the one-core file's do. A 24 MP frame took a tenth of a second on one.
bool compressInBands(const cv::Mat& image, int quality, const JpegForm& form,
                     std::vector<uchar>& bytes) {
    const bool colour = image.channels() == 3;
    const int mcuWidth = 8 * (colour ? form.lumaPerChromaX : 1);
    const int mcuHeight = 8 * (colour ? form.lumaPerChromaY : 1);
    const int mcusPerRow = (image.cols + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (image.rows + mcuHeight - 1) / mcuHeight;
    // The interval is a 16-bit count of MCUs.
    const int mostRowsPerBand = std::max(1, 65535 / mcusPerRow);
    const int wanted = 2 * std::max(1, cv::getNumThreads());
    const int rowsPerBand = std::min(mostRowsPerBand, (mcuRows + wanted - 1) / wanted);
    const int bands = (mcuRows + rowsPerBand - 1) / rowsPerBand;
    const auto interval = static_cast<unsigned>(rowsPerBand * mcusPerRow);
    std::vector<Encoded> parts(static_cast<std::size_t>(bands));
    morvanta::platform::parallelFor(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const int first = band * rowsPerBand * mcuHeight;
            const int end = std::min(image.rows, first + rowsPerBand * mcuHeight);
            Encoded& part = parts[static_cast<std::size_t>(band)];
            part.ok = compress(image.rowRange(first, end), quality, form, interval, band == 0,
                               &part.bytes, &part.size);
        }
    });
    // The first band gives the headers, its frame told the whole height; every band its data
    // up to its end-of-image marker.
    std::vector<std::size_t> starts(parts.size());
    std::size_t total = 0;
    std::size_t height = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::size_t heightAt = 0;
        const std::size_t start = parts[i].ok && parts[i].size >= 4
                                      ? scanDataStart(parts[i].bytes, parts[i].size, &heightAt)
                                      : 0;
        if (start == 0 || heightAt == 0) {
            return false;
        }
        starts[i] = i == 0 ? 0 : start;
        height = i == 0 ? heightAt : height;
        total += parts[i].size - starts[i];
    }
    std::vector<uchar> joined;
    joined.reserve(total + 2 * parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined.push_back(kMarker);
            joined.push_back(static_cast<uchar>(0xD0 + (i - 1) % 8)); // RST0 to RST7 in turn
        }
        joined.insert(joined.end(), parts[i].bytes + starts[i], parts[i].bytes + parts[i].size - 2);
    }
    joined.push_back(kMarker);
    joined.push_back(kEnd);
    joined[height] = static_cast<uchar>(image.rows >> 8);
    joined[height + 1] = static_cast<uchar>(image.rows & 0xFF);
    bytes.swap(joined);
    return true;
}

} // namespace

JpegForm readJpegForm(const unsigned char* data, std::size_t size) {
    JpegForm form;
    if (size < 4 || data[0] != kMarker || data[1] != 0xD8) {
        return form;
    }
    bool sawJfif = false;
    std::size_t position = 2;
    while (position + 4 <= size && data[position] == kMarker) {
        const unsigned char marker = data[position + 1];
        if (marker == kMarker) { // fill byte
            ++position;
            continue;
        }
        if (marker == kScan || marker == kEnd) {
            break;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            position += 2;
            continue;
        }
        const std::size_t length = bigEndian16(data + position + 2);
        if (length < 2 || position + 2 + length > size) {
            break;
        }
        const unsigned char* segment = data + position + 4;
        const std::size_t content = length - 2;
        if (marker == kJfif && !sawJfif && content >= 12 &&
            std::memcmp(segment, "JFIF\0", 5) == 0 && segment[7] <= 2) {
            sawJfif = true;
            form.densityUnit = segment[7];
            form.densityX = std::max<std::uint16_t>(1, bigEndian16(segment + 8));
            form.densityY = std::max<std::uint16_t>(1, bigEndian16(segment + 10));
        } else if (marker == kComment) {
            form.comments.emplace_back(reinterpret_cast<const char*>(segment), content);
        } else if (isFrameHeader(marker)) {
            form.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            readSampling(segment, content, form);
        }
        position += 2 + length;
    }
    return form;
}

bool encodeJpeg(const cv::Mat& image, int quality, const JpegForm& form,
                std::vector<uchar>& bytes) {
    if ((image.type() != CV_8UC3 && image.type() != CV_8UC1) || image.empty() ||
        !image.isContinuous()) {
        return false;
    }
    // Progressive scans each cover the whole frame: those stay on one core.
    if (!form.progressive && image.total() >= kParallelPixels && cv::getNumThreads() > 1) {
        return compressInBands(image, quality, form, bytes);
    }
    Encoded encoded;
    encoded.ok = compress(image, quality, form, 0, true, &encoded.bytes, &encoded.size);
    if (encoded.ok && encoded.bytes && encoded.size > 0) {
        bytes.assign(encoded.bytes, encoded.bytes + encoded.size);
    }
    return encoded.ok && encoded.size > 0;
}
