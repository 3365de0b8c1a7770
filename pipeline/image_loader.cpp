#include "pipeline/image_loader.h"

#include "app/logger.h"
#include "gpu/framework/image_header.h"
#include "pipeline/file_utils.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_metadata.h"
#include "pipeline/jpeg_escape.h"
#include "pipeline/photo_read_ahead.h"
#include "pipeline/tiff_encoder.h"
#include "platform/file_replace.h"
#include "platform/huge_pages.h"
#include "platform/image_codecs.h"
#include "platform/parallel_loop.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

// After the standard headers: the library's header needs size_t and FILE declared.
#include <jerror.h>
#include <jpeglib.h>

namespace {

using morvanta::Error;
using morvanta::ErrorCode;

constexpr double kSixteenToEight = 1.0 / 257.0;

std::unexpected<Error> damagedJpeg(const std::string& why) {
    return std::unexpected(Error{ErrorCode::failed, "The image is damaged: its JPEG " + why + "."});
}

// The end-of-image marker after the last scan tells a whole file. Scan data escapes 0xFF, so the
// marker cannot occur in it.
bool jpegHasEnd(std::string_view bytes) {
    const std::size_t lastScan = bytes.rfind("\xFF\xDA");
    return lastScan != std::string_view::npos &&
           bytes.find("\xFF\xD9", lastScan + 2) != std::string_view::npos;
}

struct JpegCheck {
    JpegEscape escape; // first: the library hands its manager back as the whole record
    bool cutShort = false;
};

// The decoder fills the rows it has no data for with grey and only warns: data that ends, or
// meets a marker, inside the scans.
void jpegCheckMessage(j_common_ptr info, int level) {
    if (level < 0 &&
        (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
        reinterpret_cast<JpegCheck*>(info->err)->cutShort = true;
    }
}

// Runs the library's decoder over all scans at an eighth of the size (the entropy-coded data is
// read whole; the output is a row of a few pixels) to learn whether every row has its data.
// Nothing with a destructor lives between setjmp and longjmp.
std::optional<std::string> jpegCutShort(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegCheck check;
    info.err = quietEscape(check.escape);
    check.escape.manager.emit_message = jpegCheckMessage;
    if (setjmp(check.escape.jump)) {
        jpeg_destroy_decompress(&info);
        return "data cannot be read (" + std::string(check.escape.message) + ")";
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height && !check.cutShort) {
        jpeg_read_scanlines(&info, row, 1);
    }
    const bool cutShort = check.cutShort;
    jpeg_destroy_decompress(&info);
    if (cutShort) {
        return std::string("data ends before its last row");
    }
    return std::nullopt;
}

cv::Mat toBgr(const cv::Mat& image) {
    switch (image.channels()) {
    case 1: {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
        return bgr;
    }
    case 3:
        return image;
    case 4: {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    default:
        return {};
    }
}

// The ink of a CMYK JPEG (0 is no ink) as CV_8UC4, before any turn; empty when the file is not
// one. Files with the Adobe marker store the ink inverted, as the programs that write them do.
cv::Mat decodeCmykJpeg(const QByteArray& bytes) {
    jpeg_decompress_struct info{};
    JpegEscape error;
    info.err = quietEscape(error);
    cv::Mat ink;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
        (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)) {
        info.out_color_space = JCS_CMYK;
        jpeg_start_decompress(&info);
        ink.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                   CV_8UC4);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = ink.ptr<unsigned char>(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        if (info.saw_Adobe_marker) {
            cv::bitwise_not(ink, ink);
        }
    }
    jpeg_destroy_decompress(&info);
    return ink;
}

// An image turned upright by an Exif orientation (1 to 8) as OpenCV's decoder turns its images;
// the image itself for any other value.
cv::Mat turnedUpright(const cv::Mat& image, int orientation) {
    cv::Mat turned;
    switch (orientation) {
    case 2:
        cv::flip(image, turned, 1);
        return turned;
    case 3:
        cv::rotate(image, turned, cv::ROTATE_180);
        return turned;
    case 4:
        cv::flip(image, turned, 0);
        return turned;
    case 5:
        cv::transpose(image, turned);
        return turned;
    case 6:
        cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
        return turned;
    case 7:
        cv::transpose(image, turned);
        cv::flip(turned, turned, -1);
        return turned;
    case 8:
        cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        return turned;
    default:
        return image;
    }
}

// Turns the image upright as the decoder turns the others, by the Exif orientation.
cv::Mat uprightByExif(const cv::Mat& image, const std::string& path) {
    ImageMetadata metadata;
    int orientation = 1;
    if (readImageMetadata(path, metadata)) {
        const auto tag = metadata.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (tag != metadata.exif.end() && tag->count() > 0) {
            orientation = static_cast<int>(tag->toLong());
        }
    }
    return turnedUpright(image, orientation);
}

// The orientation in the first directory of the first Exif segment among `markers` (what the
// library kept of the APP1 segments); 0 when none holds one. Never inlined into the decoder,
// whose locals a jump back to its setjmp may clobber.
[[gnu::noinline]] int exifOrientation(jpeg_saved_marker_ptr markers) {
    for (; markers; markers = markers->next) {
        const std::span<const JOCTET> data(markers->data, markers->data_length);
        if (markers->marker != JPEG_APP0 + 1 || data.size() < 14 ||
            std::memcmp(data.data(), "Exif\0\0", 6) != 0) {
            continue;
        }
        const std::span<const JOCTET> tiff = data.subspan(6);
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) {
            return 0;
        }
        const auto number = [&](std::size_t at, int size) -> std::optional<std::uint32_t> {
            if (at > tiff.size() || tiff.size() - at < static_cast<std::size_t>(size)) {
                return std::nullopt;
            }
            std::uint32_t value = 0;
            for (int i = 0; i < size; ++i) {
                const int shift = 8 * (little ? i : size - 1 - i);
                value |= static_cast<std::uint32_t>(tiff[at + i]) << shift;
            }
            return value;
        };
        const std::optional<std::uint32_t> first = number(4, 4);
        const std::optional<std::uint32_t> entries = first ? number(*first, 2) : std::nullopt;
        for (std::uint32_t i = 0; entries && i < *entries; ++i) {
            const std::size_t entry = std::size_t{*first} + 2 + std::size_t{12} * i;
            const std::optional<std::uint32_t> tag = number(entry, 2);
            if (!tag) {
                return 0;
            }
            // A SHORT whose value sits in the entry itself.
            if (*tag == 0x0112) {
                const std::optional<std::uint32_t> type = number(entry + 2, 2);
                const std::optional<std::uint32_t> count = number(entry + 4, 4);
                const std::optional<std::uint32_t> value = number(entry + 8, 2);
                return type == 3u && count >= 1u && value ? static_cast<int>(*value) : 0;
            }
        }
        return 0;
    }
    return 0;
}

// A JPEG of one or three 8-bit components as OpenCV's decoder gives it in colour (the library's
// decoder at its defaults, BGR, turned by its Exif orientation), in one pass and without
// OpenCV's codecs: loading those took a tenth of a second of every start (a hundred libraries
// behind them), under the dynamic loader's lock that the driver and Qt wait for. Empty for
// anything else and for a file the library stops in or finds cut short, which the general path
// names. Nothing with a destructor comes to life between setjmp and the jump.
cv::Mat decodeJpegBgr(std::span<const std::uint8_t> bytes) {
#ifdef JCS_EXTENSIONS
    jpeg_decompress_struct info{};
    JpegCheck state;
    info.err = quietEscape(state.escape);
    state.escape.manager.emit_message = jpegCheckMessage;
    cv::Mat image;
    if (setjmp(state.escape.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // OpenCV gives a frame without Huffman tables (motion JPEG) tables of its own.
    const bool tables = info.dc_huff_tbl_ptrs[0] || info.dc_huff_tbl_ptrs[1] ||
                        info.ac_huff_tbl_ptrs[0] || info.ac_huff_tbl_ptrs[1];
    if ((info.num_components != 1 && info.num_components != 3) || info.data_precision != 8 ||
        !tables) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    image.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                 CV_8UC3);
    while (info.output_scanline < info.output_height && !state.cutShort) {
        JSAMPROW row = image.ptr<unsigned char>(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (state.cutShort) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    const int orientation = exifOrientation(info.marker_list);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return turnedUpright(image, orientation);
#else
    (void)bytes;
    return {};
#endif
}

// The file's own channels for a profile of that space: the grey plane (the decoder spreads it
// over B, G and R) or the CMYK ink; empty when the file does not hold them.
cv::Mat nativeChannels(const cv::Mat& decoded, const std::string& path,
                       cmsColorSpaceSignature space) {
    if (space == cmsSigGrayData) {
        cv::Mat grey;
        cv::extractChannel(decoded, grey, 0);
        return grey;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const auto header = morvanta::read_image_header(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())));
    if (!header || header->format != morvanta::ImageFormat::jpeg) {
        return {};
    }
    cv::Mat ink = decodeCmykJpeg(bytes);
    if (ink.empty()) {
        return {};
    }
    ink = uprightByExif(ink, path);
    return ink.size() == decoded.size() ? ink : cv::Mat();
}

constexpr const char* kNotOpened = "The file could not be opened.";

cv::Mat failWith(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return cv::Mat();
}

// Below this a file is read in one call; above, in parts on several cores.
constexpr qint64 kBytesPerReader = qint64{8} << 20;

// Reads `size` bytes from `offset` into `into` through its own handle; false when fewer came.
bool readPart(const QString& path, qint64 offset, qint64 size, std::uint8_t* into) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(offset)) {
        return false;
    }
    qint64 done = 0;
    while (done < size) {
        const qint64 read = file.read(reinterpret_cast<char*>(into + done), size - done);
        if (read <= 0) {
            return false;
        }
        done += read;
    }
    return true;
}

// The whole file; nothing when it cannot be opened. A large one is read in parts on several
// cores into huge pages: one core filled a vector with a 24 MP 16-bit TIFF (120 MB) in a sixth
// of a second, most of it clearing and faulting in small pages it then overwrote.
std::optional<FileBytes> readWholeFile(const std::string& path) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 size = file.isSequential() ? 0 : file.size();
    // The parts open the path again: they must all meet the version the handle has.
    const std::optional<morvanta::utils::FileStatus> before =
        size > kBytesPerReader ? morvanta::utils::file_status(path) : std::nullopt;
    if (before && before->identity.size == static_cast<std::uint64_t>(size)) {
        FileBytes bytes(static_cast<std::size_t>(size));
        const int parts = static_cast<int>(std::min<qint64>(
            (size + kBytesPerReader - 1) / kBytesPerReader, std::max(1, cv::getNumThreads())));
        std::atomic<bool> whole{true};
        morvanta::platform::parallelFor(cv::Range(0, parts), [&](const cv::Range& range) {
            for (int part = range.start; part < range.end && whole; ++part) {
                const qint64 begin = size * part / parts;
                const qint64 end = size * (part + 1) / parts;
                if (!readPart(name, begin, end - begin, bytes.data() + begin)) {
                    whole = false;
                }
            }
        });
        const std::optional<morvanta::utils::FileStatus> after = morvanta::utils::file_status(path);
        if (whole && after && after->identity == before->identity) {
            return bytes;
        }
        // Another version came under the parts: the handle's is read whole.
    }
    const QByteArray all = file.readAll();
    FileBytes bytes(static_cast<std::size_t>(all.size()));
    std::copy(all.begin(), all.end(), bytes.data());
    return bytes;
}

cv::Mat decodeOrFail(std::span<const std::uint8_t> bytes, int flags, std::string* error) {
    auto decoded = decodeImageBytes(bytes, flags);
    return decoded ? *decoded : failWith(error, decoded.error().text);
}

} // namespace

const std::vector<std::string>& rawExtensions() {
    static const std::vector<std::string> extensions = {
        "raf", "nef", "cr2", "cr3", "crw", "dng", "arw", "nrw", "arw", "srf", "sr2", "orf",
        "orw", "pef", "ptx", "rw2", "raw", "3fr", "gpr", "mrw", "kdc", "x3f", "ari"};
    return extensions;
}

bool isRawFile(const std::string& path) {
    const std::string extension = fileExtension(path);
    if (extension.empty()) {
        return false;
    }
    const auto& list = rawExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

bool isKind3Extension(const std::string& path) {
    static const std::vector<std::string> extensions;
    const std::string extension = fileExtension(path);
    if (extension.empty()) {
        return false;
    }
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

int fileKind(const std::string& path, const std::string& /*rawProcessor*/) {
    if (isKind3Extension(path)) {
        return 3;
    }
    return isRawFile(path) ? 1 : 0;
}

FileBytes::FileBytes(std::size_t size)
    : m_size(size) {
    if (void* huge = morvanta::platform::allocate_huge_pages(size)) {
        m_data = std::shared_ptr<std::uint8_t[]>(
            static_cast<std::uint8_t*>(huge),
            [size](std::uint8_t* memory) { morvanta::platform::free_huge_pages(memory, size); });
    } else {
        m_data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    }
}

UniLoader::UniLoader(std::string path, EditSettings* settings)
    : m_path(std::move(path))
    , m_settings(settings) {}

UniLoader_Raster::UniLoader_Raster(std::string path, EditSettings* settings, bool sixteen_bit,
                                   IccProfileManager& profiles)
    : UniLoader(std::move(path), settings)
    , m_sixteenBit(sixteen_bit)
    , m_profiles(profiles) {}

void UniLoader_Raster::load() {
    readImage();
    chooseIccProfile();
}

void UniLoader_Raster::readImage() {
    if (m_path.empty()) {
        Logger::instance().log("*ERROR*", "[Renderer]", "File name is empty");
        m_error = "No file was named.";
        m_failed = true;
        return;
    }
    std::optional<PhotoRead> read = takePhotoReadAhead(m_path, m_sixteenBit);
    if (!read) {
        read = readPhoto(m_path, m_sixteenBit);
    }
    m_fileBytes = std::move(read->bytes);
    m_error = std::move(read->error);
    const cv::Mat decoded = read->image;
    if (decoded.empty()) {
        if (m_error.empty()) {
            m_error = "The image could not be read.";
        }
        Logger::instance().log("*ERROR*", "[Renderer]", "Failed to load image:", m_path, m_error);
        m_failed = true;
        return;
    }
    m_failed = false;
    m_image = decoded;
    Logger::instance().log("DEBUG", "[Renderer]", "raster loaded:", m_image.cols, "x", m_image.rows,
                           "type:", m_image.type(), "depth:", m_sixteenBit ? "16-bit" : "8-bit");
}

bool UniLoader_Raster::convertGreyOrCmyk(cmsHPROFILE profile) {
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    if (m_image.empty() || (space != cmsSigGrayData && space != cmsSigCmykData)) {
        return false;
    }
    // The pixels go into the working space through their own profile; from then on the
    // document is an RGB image in the working space, and Apply writes it so.
    const cv::Mat native = nativeChannels(m_image, m_path, space);
    cv::Mat converted;
    const bool ok = !native.empty() &&
                    iccTransformParallel(native, profile, converted, m_profiles.workingProfile());
    if (!ok || converted.empty()) {
        Logger::instance().log("*ERROR*", "[ICC]",
                               space == cmsSigGrayData
                                   ? "Could not convert the grey image to the working profile:"
                                   : "Could not read the CMYK image's ink:",
                               m_path);
        m_image.release();
        m_failed = true;
        return true;
    }
    m_image = converted;
    const std::string& working = IccProfileManager::defaultProfileEntry().name;
    if (m_settings) {
        m_settings->source.name = working;
    }
    Logger::instance().log("DEBUG", "[ICC]", space == cmsSigGrayData ? "Grey" : "CMYK",
                           "image converted to the working profile:", working, "for:", m_path);
    return true;
}

void UniLoader_Raster::useDefaultProfile(const std::string& why) {
    const std::string& fallback = IccProfileManager::defaultProfileEntry().name;
    if (m_settings) {
        m_settings->source.name = fallback;
    }
    m_profileDefaulted = true;
    Logger::instance().log(
        why.empty() ? "DEBUG" : "*ERROR*", "[ICC]",
        (why.empty() ? std::string("No embedded ICC profile") : why) + ", using default:", fallback,
        "for:", m_path);
}

void UniLoader_Raster::chooseIccProfile() {
    std::vector<unsigned char> bytes;
    const FileBytes file = std::exchange(m_fileBytes, {});
    const bool read = file.span().empty() ? readIccProfile(m_path, bytes)
                                          : readIccProfile(file.span(), m_path, bytes);
    cmsHPROFILE embedded =
        read && !bytes.empty()
            ? cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))
            : nullptr;
    std::string fault;
    bool converted = false;
    if (embedded) {
        fault = iccProfileFault(embedded);
        converted = fault.empty() && convertGreyOrCmyk(embedded);
        cmsCloseProfile(embedded);
    }
    if (converted) {
        return;
    }
    // Its colours would all be meaningless, and converting through it can fail at any step.
    if (!fault.empty()) {
        useDefaultProfile("The embedded ICC profile cannot be used: " + fault);
        return;
    }
    // Registered, so that the source panel lists it and the conversions find it by name.
    const std::string name = read && !bytes.empty()
                                 ? m_profiles.embeddedProfileName(bytes, m_path, true)
                                 : std::string();
    if (name.empty()) {
        useDefaultProfile({});
    } else if (m_settings) {
        m_settings->source.name = name;
    }
}

PhotoRead readPhoto(const std::string& path, bool sixteenBit) {
    PhotoRead read;
    if (std::optional<FileBytes> bytes = readWholeFile(path)) {
        read.bytes = std::move(*bytes);
        read.image = sixteenBit ? decodeImage16(read.bytes.span(), path, &read.error)
                                : decodeImage8(read.bytes.span(), path, &read.error);
    } else {
        read.error = kNotOpened;
    }
    return read;
}

std::shared_ptr<UniLoader> makeLoader(const std::string& path, EditSettings* settings,
                                      bool sixteen_bit, IccProfileManager& profiles) {
    const std::string rawProcessor = settings ? settings->rawProcessor : std::string("none");
    if (fileKind(path, rawProcessor) != 0) {
        return {};
    }
    std::unique_ptr<UniLoader> loader =
        std::make_unique<UniLoader_Raster>(path, settings, sixteen_bit, profiles);
    return loader;
}

morvanta::expected<cv::Mat> decodeImageBytes(std::span<const std::uint8_t> bytes, int flags) {
    if (bytes.empty()) {
        return std::unexpected(Error{ErrorCode::failed, "The file is empty."});
    }
    // OpenCV picks its decoder by signature, whatever the name: only the three formats read
    // here reach it, and none of the decoders it tries first claims their signatures.
    const auto header = morvanta::read_image_header(bytes);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (header->pixels() > kMaxImagePixels) {
        return std::unexpected(Error{ErrorCode::not_supported_format,
                                     "The image is too large (" + std::to_string(header->width) +
                                         " × " + std::to_string(header->height) + "): at most " +
                                         std::to_string(kMaxImagePixels) +
                                         " pixels can be opened."});
    }
    const bool color =
        flags == cv::IMREAD_COLOR || flags == (cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
    if (header->format == morvanta::ImageFormat::jpeg) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!jpegHasEnd(text)) {
            return damagedJpeg("file is cut short");
        }
        if (cv::Mat direct = color ? decodeJpegBgr(bytes) : cv::Mat(); !direct.empty()) {
            return direct;
        }
        if (const std::optional<std::string> why = jpegCutShort(bytes)) {
            return damagedJpeg(*why);
        }
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(Error{ErrorCode::failed, "The file is too large to be read."});
    }
    // OpenCV decodes a TIFF's strips one after another: a 24-megapixel photo waited most of a
    // second for them.
    if (cv::Mat strips;
        header->format == morvanta::ImageFormat::tiff && color &&
        decodeTiff(bytes.data(), bytes.size(), (flags & cv::IMREAD_ANYDEPTH) != 0, strips)) {
        return strips;
    }
    try {
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1,
                              const_cast<std::uint8_t*>(bytes.data()));
        cv::Mat decoded = morvanta::platform::imdecode(encoded, flags);
        if (!decoded.empty()) {
            return decoded;
        }
    } catch (const cv::Exception&) {
    }
    return std::unexpected(
        Error{ErrorCode::failed, "The image is damaged: its " +
                                     morvanta::image_format_name(header->format) +
                                     " data could not be decoded."});
}

cv::Mat readFileBytes(const std::string& path, int flags, std::string* error) {
    const std::optional<FileBytes> bytes = readWholeFile(path);
    if (!bytes) {
        return failWith(error, kNotOpened);
    }
    return decodeOrFail(bytes->span(), flags, error);
}

cv::Mat decodeImage8(std::span<const std::uint8_t> bytes, const std::string& path,
                     std::string* error) {
    const cv::Mat m = decodeOrFail(bytes, cv::IMREAD_COLOR, error);
    if (m.empty()) {
        return {};
    }
    cv::Mat result;
    switch (m.type()) {
    case CV_8UC3:
        // A fresh decode: nothing else holds it.
        result = m;
        break;
    case CV_8UC1:
    case CV_8UC4:
        result = toBgr(m);
        break;
    case CV_16UC1:
    case CV_16UC3:
    case CV_16UC4: {
        cv::Mat t;
        m.convertTo(t, CV_8U, kSixteenToEight);
        result = toBgr(t);
        break;
    }
    default: {
        cv::Mat t;
        m.convertTo(t, CV_8U, 1.0);
        result = toBgr(t);
        if (result.empty()) {
            throw std::runtime_error("Unsupported number of channels: " +
                                     std::to_string(t.channels()));
        }
        break;
    }
    }
    if (result.empty() || result.type() != CV_8UC3) {
        throw std::runtime_error("Failed to convert image to CV_8UC3: " + path);
    }
    if (!result.isContinuous()) {
        result = result.clone();
    }
    return result;
}

cv::Mat decodeImage16(std::span<const std::uint8_t> bytes, const std::string& path,
                      std::string* error) {
    cv::Mat m = decodeOrFail(bytes, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH, error);
    if (m.empty()) {
        return {};
    }
    if (!m.isContinuous()) {
        m = m.clone();
    }
    if (m.type() == CV_8UC3 || m.type() == CV_16UC3) {
        return m;
    }
    return decodeImage8(bytes, path, error);
}
