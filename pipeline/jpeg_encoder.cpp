#include "pipeline/jpeg_encoder.h"

#include "pipeline/jpeg_escape.h"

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
// malloc'ed by libjpeg's memory destination and freed by the caller.
bool compress(const cv::Mat& image, int quality, const JpegForm& form, unsigned char** output,
              unsigned long* size) {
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
    if (form.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    for (const std::string& comment : form.comments) {
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                          static_cast<unsigned int>(comment.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr<uchar>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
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
    unsigned char* output = nullptr;
    unsigned long size = 0;
    const bool ok = compress(image, quality, form, &output, &size);
    if (ok && output && size > 0) {
        bytes.assign(output, output + size);
    }
    std::free(output);
    return ok && size > 0;
}
