#include "platform/image_codecs.h"
#include "platform/image_codecs_table.h"

#include <opencv2/imgcodecs.hpp> // the flags alone: the codecs come from the module

#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace morvanta::platform {

namespace {

struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep into, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) {
        png_error(png, "data ends early");
    }
    std::memcpy(into, source->data + source->at, length);
    source->at += length;
}

// Errors jump back to the decode, which then leaves the file to OpenCV's decoder; nothing is
// printed, since that decoder says what it has to say.
void quietPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void quietPngWarning(png_structp, png_const_charp) {}

// An 8-bit RGB or RGBA PNG (no palette, no transparency chunk, not interlaced, without Exif) as
// OpenCV's decoder gives it unchanged, BGR or BGRA, decoded here by libpng: the film's gates and
// damage pictures are such files, and their first decode otherwise loaded OpenCV's codecs (a
// tenth of a second, under the dynamic loader's lock that the start-up's driver and plug-ins
// wait for). Empty for any other file and for one libpng stops in, which OpenCV's decoder takes
// as before. Nothing with a destructor comes to life between setjmp and the jump.
cv::Mat decodePlainPng(const cv::Mat& encoded) {
    const std::size_t size = encoded.total() * encoded.elemSize();
    if (!encoded.isContinuous() || size < 8 || png_sig_cmp(encoded.ptr<unsigned char>(), 0, 8)) {
        return {};
    }
    PngSource source{encoded.ptr<unsigned char>(), size};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (!png) {
        return {};
    }
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    cv::Mat image;
    if (!info || !end || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return {};
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Past OpenCV's own bounds on a decoded image its decoder refuses the file.
    constexpr png_uint_32 kMaxSide = 1u << 20;
    const bool plain =
        depth == 8 && (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA) &&
        interlace == PNG_INTERLACE_NONE && !png_get_valid(png, info, PNG_INFO_tRNS) &&
        !png_get_valid(png, info, PNG_INFO_eXIf) && width <= kMaxSide && height <= kMaxSide &&
        std::uint64_t{width} * height <= (std::uint64_t{1} << 30);
    if (!plain) {
        png_destroy_read_struct(&png, &info, &end);
        return {};
    }
    png_set_bgr(png);
    png_read_update_info(png, info);
    image.create(static_cast<int>(height), static_cast<int>(width),
                 colour == PNG_COLOR_TYPE_RGB_ALPHA ? CV_8UC4 : CV_8UC3);
    for (int y = 0; y < image.rows; ++y) {
        png_read_row(png, image.ptr<png_byte>(y), nullptr);
    }
    png_read_end(png, end);
    const bool exif = png_get_valid(png, end, PNG_INFO_eXIf) != 0;
    png_destroy_read_struct(&png, &info, &end);
    return exif ? cv::Mat() : image;
}

// Loaded once, by the first caller; the others wait for it. Never unloaded.
const ImageCodecsTable* codecs() {
    static const ImageCodecsTable* const table = []() -> const ImageCodecsTable* {
        void* module = dlopen(MORVANTA_IMAGE_CODECS_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "The image codecs could not be loaded: %s\n", dlerror());
            return nullptr;
        }
        using Entry = const ImageCodecsTable* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, kImageCodecsEntry));
        const ImageCodecsTable* const made = entry ? entry() : nullptr;
        if (!made || made->version != kImageCodecsTableVersion || !made->decode || !made->encode ||
            !made->have_reader || !made->have_writer) {
            std::fprintf(stderr, "The image codecs' module %s is not this program's\n",
                         MORVANTA_IMAGE_CODECS_MODULE);
            return nullptr;
        }
        // OpenCV builds its list of codecs at their first use, unguarded: built here, under the
        // load's own guard, no two threads' first decodes race for it.
        made->have_writer(".png");
        return made;
    }();
    return table;
}

} // namespace

cv::Mat imdecode(const cv::Mat& encoded, int flags) {
    if (flags == cv::IMREAD_UNCHANGED) {
        if (cv::Mat plain = decodePlainPng(encoded); !plain.empty()) {
            return plain;
        }
    }
    const ImageCodecsTable* const table = codecs();
    return table ? table->decode(encoded, flags) : cv::Mat();
}

bool imencode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded,
              const std::vector<int>& options) {
    const ImageCodecsTable* const table = codecs();
    return table && table->encode(extension, image, encoded, options);
}

bool have_image_reader(const std::string& path) {
    const ImageCodecsTable* const table = codecs();
    return table && table->have_reader(path);
}

bool have_image_writer(const std::string& extension) {
    const ImageCodecsTable* const table = codecs();
    return table && table->have_writer(extension);
}

bool image_codecs_loaded() {
    return codecs() != nullptr;
}

} // namespace morvanta::platform
