#include "pipeline/image_saver.h"

#include "app/logger.h"
#include "pipeline/image_conversions.h"
#include "pipeline/image_loader.h"
#include "pipeline/tiff_encoder.h"
#include "platform/file_replace.h"
#include "platform/image_codecs.h"
#include "platform/utils.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace {

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string toUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The extension of the file name, dot included.
std::string extensionOf(const std::string& path) {
    return toUtf8(toPath(path).extension());
}

void logError(const auto&... parts) {
    Logger::instance().log("*ERROR*", "[Image Proc]", parts...);
}

// The writer's id in a temporary's name: "<file>.tmp-<pid>-<16 hex digits>", or "<file>.tmp-<pid>"
// as older versions named them; nothing when the rest is not such a name.
std::optional<qint64> temporaryWriter(const std::string& rest) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    const std::size_t dash = rest.find('-');
    const std::string digits = rest.substr(0, dash);
    if (digits.empty() || digits.size() > 18 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    if (dash != std::string::npos) {
        const std::string random = rest.substr(dash + 1);
        if (random.size() != 16 || !std::all_of(random.begin(), random.end(), isHex)) {
            return std::nullopt;
        }
    }
    return std::stoll(digits);
}

// A save killed before its rename leaves its temporary beside the target. Those whose process is
// gone are removed; only names this writer makes are looked at, and only regular files.
void removeStaleTemporaries(const std::string& target, qint64 ownPid) {
    const fs::path path = toPath(target);
    const std::string prefix = toUtf8(path.filename()) + ".tmp-";
    std::vector<fs::path> stale;
    std::error_code error;
    fs::directory_iterator entry(path.has_parent_path() ? path.parent_path() : fs::path("."),
                                 error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = toUtf8(entry->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::optional<qint64> pid = temporaryWriter(name.substr(prefix.size()));
        std::error_code ignored;
        if (pid && *pid != ownPid && !morvanta::utils::process_exists(*pid) &&
            fs::symlink_status(entry->path(), ignored).type() == fs::file_type::regular) {
            stale.push_back(entry->path());
        }
    }
    for (const fs::path& file : stale) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

bool isTextChunk(const unsigned char* type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
           std::memcmp(type, "iTXt", 4) == 0;
}

// Text chunks whose keyword names Exif, IPTC or XMP carried in text: the metadata writer makes
// those from the record.
bool carriesMetadata(const unsigned char* data, std::size_t length) {
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    const std::string_view keyword = text.substr(0, text.find('\0'));
    return keyword.starts_with("Raw profile type ") || keyword == "XML:com.adobe.xmp";
}

// Calls `visit(chunk, type, data, length)` for each whole chunk after the signature, up to IEND
// or the first that does not fit.
template <class Visit>
void forEachPngChunk(const unsigned char* data, std::size_t size, Visit visit) {
    std::size_t position = sizeof kPngSignature;
    while (position + 12 <= size) {
        const std::size_t length = bigEndian32(data + position);
        if (length > size - position - 12) {
            return;
        }
        const unsigned char* type = data + position + 4;
        visit(data + position, type, type + 4, length);
        if (std::memcmp(type, "IEND", 4) == 0) {
            return;
        }
        position += 12 + length;
    }
}

bool isPng(const unsigned char* data, std::size_t size) {
    return size >= sizeof kPngSignature &&
           std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

// Puts the kept chunks right after IHDR (pHYs must come before the image data), in place of the
// encoder's own pHYs and text.
bool insertPngChunks(std::vector<uchar>& png, const std::vector<std::vector<uchar>>& chunks) {
    if (chunks.empty()) {
        return true;
    }
    if (!isPng(png.data(), png.size())) {
        return false;
    }
    std::vector<uchar> result(png.begin(), png.begin() + sizeof kPngSignature);
    bool inserted = false;
    forEachPngChunk(png.data(), png.size(),
                    [&](const unsigned char* chunk, const unsigned char* type, const unsigned char*,
                        std::size_t length) {
                        if (std::memcmp(type, "pHYs", 4) == 0 || isTextChunk(type)) {
                            return;
                        }
                        result.insert(result.end(), chunk, chunk + 12 + length);
                        if (!inserted && std::memcmp(type, "IHDR", 4) == 0) {
                            for (const auto& kept : chunks) {
                                result.insert(result.end(), kept.begin(), kept.end());
                            }
                            inserted = true;
                        }
                    });
    if (!inserted) {
        return false;
    }
    png.swap(result);
    return true;
}

bool isJpegExtension(const std::string& lower) {
    return lower == ".jpg" || lower == ".jpeg";
}

bool isTiffExtension(const std::string& lower) {
    return lower == ".tif" || lower == ".tiff";
}

} // namespace

StoredForm readStoredForm(const unsigned char* data, std::size_t size) {
    StoredForm form;
    if (!data) {
        return form;
    }
    form.jpeg = readJpegForm(data, size);
    form.tiff = readTiffOptions(data, size);
    if (isPng(data, size)) {
        forEachPngChunk(data, size,
                        [&](const unsigned char* chunk, const unsigned char* type,
                            const unsigned char* content, std::size_t length) {
                            if ((std::memcmp(type, "pHYs", 4) == 0 && length == 9) ||
                                (isTextChunk(type) && !carriesMetadata(content, length))) {
                                form.pngChunks.emplace_back(chunk, chunk + 12 + length);
                            }
                        });
    }
    return form;
}

bool encodeAndWrite(const std::string& path, const cv::Mat& encoded,
                    const std::vector<int>& options, const FinishEncoded& finish,
                    const StoredForm& form, std::string* cause) {
    // A link is followed: the file it names is replaced, and its name picks the format.
    const std::string target = morvanta::utils::resolve_links(path).value_or(path);
    const std::string extension = extensionOf(target);
    if (extension.empty()) {
        return false;
    }
    std::vector<uchar> bytes;
    const std::string lower = lowerAscii(extension);
    // A large TIFF takes seconds in OpenCV's encoder on one core; ours makes the same file.
    const bool tiff = isTiffExtension(lower) && options.empty();
    // Ours keeps the original's form; other pixel kinds go to OpenCV's as before.
    const bool jpeg =
        isJpegExtension(lower) && (encoded.type() == CV_8UC3 || encoded.type() == CV_8UC1) &&
        (options.empty() || (options.size() == 2 && options[0] == cv::IMWRITE_JPEG_QUALITY));
    bool made = false;
    if (tiff) {
        made = encodeTiff(encoded, bytes, form.tiff);
    } else if (jpeg) {
        made = encodeJpeg(encoded, options.empty() ? 95 : options[1], form.jpeg, bytes);
    } else {
        made = morvanta::platform::imencode(extension, encoded, bytes, options) &&
               (lower != ".png" || insertPngChunks(bytes, form.pngChunks));
    }
    if (!made) {
        return false;
    }
    if (finish && !finish(bytes, target)) {
        return false;
    }
    removeStaleTemporaries(target, QCoreApplication::applicationPid());
    const morvanta::utils::SafeReplaceResult written = morvanta::utils::replace_file_safely(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        logError("encodeAndWrite: the file could not be replaced:", target, written.reason);
        if (cause) {
            *cause = morvanta::utils::write_failure_cause(written.error);
        }
        return false;
    }
    return true;
}

bool save_image(const cv::Mat& image, const std::string& path, int jpegQuality, int bitDepth,
                const FinishEncoded& finish, const StoredForm& form, std::string* cause) {
    cv::Mat encoded;
    if (image.type() == CV_32FC4) {
        const std::string extension = lowerAscii(extensionOf(path));
        // A 16-bit original stays 16-bit wherever its format can hold it.
        const bool sixteen =
            bitDepth == 16 && (extension == ".tiff" || extension == ".tif" || extension == ".png");
        encoded = fromFloatRgba(image, sixteen ? CV_16U : CV_8U);
    } else {
        logError("save_image: Input image is not CV_32FC4");
    }
    if (encoded.empty()) {
        logError("save_image: Cannot save an empty image:", path);
        return false;
    }
    try {
        // A link is followed, so a link to a raw file never gets the image.
        const std::string resolved = morvanta::utils::resolve_links(path).value_or(path);
        const fs::path target = toPath(resolved);
        if (target.has_parent_path()) {
            fs::create_directories(target.parent_path());
        }
        // The original is replaced only by the final rename; a raw original is never touched.
        std::string writeTarget = resolved;
        if (isRawFile(resolved)) {
            writeTarget = toUtf8(target.parent_path() / target.stem()) + ".jpg";
        }
        std::vector<int> options;
        const std::string targetExtension = lowerAscii(extensionOf(writeTarget));
        if (isJpegExtension(targetExtension)) {
            options = {cv::IMWRITE_JPEG_QUALITY, jpegQuality};
        }
        const bool ok = encodeAndWrite(writeTarget, encoded, options, finish, form, cause);
        if (!ok) {
            logError("save_image: imwrite failed for:", path);
        }
        return ok;
    } catch (const cv::Exception& error) {
        logError("save_image: OpenCV exception:", path, error.what());
    } catch (const fs::filesystem_error& error) {
        // The folder could not be made.
        logError("save_image: Exception:", path, error.what());
        if (cause) {
            *cause = morvanta::utils::write_failure_cause(error.code().value());
        }
    } catch (const std::exception& error) {
        logError("save_image: Exception:", path, error.what());
    }
    return false;
}
