#include "pipeline/image_saver.h"

#include "app/logger.h"
#include "pipeline/image_loader.h"
#include "pipeline/tiff_encoder.h"
#include "platform/file_replace.h"
#include "platform/utils.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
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

} // namespace

bool encodeAndWrite(const std::string& path, const cv::Mat& encoded,
                    const std::vector<int>& options, const FinishEncoded& finish) {
    // A link is followed: the file it names is replaced, and its name picks the format.
    const std::string target = morvanta::utils::resolve_links(path).value_or(path);
    const std::string extension = extensionOf(target);
    if (extension.empty()) {
        return false;
    }
    std::vector<uchar> bytes;
    const std::string lower = lowerAscii(extension);
    // A large TIFF takes seconds in OpenCV's encoder on one core; ours makes the same file.
    const bool tiff = (lower == ".tif" || lower == ".tiff") && options.empty();
    if (!(tiff ? encodeTiff(encoded, bytes) : cv::imencode(extension, encoded, bytes, options))) {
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
        return false;
    }
    return true;
}

bool save_image(const cv::Mat& image, const std::string& path, int jpegQuality, int bitDepth,
                const FinishEncoded& finish) {
    cv::Mat encoded;
    if (image.type() == CV_32FC4) {
        const std::string extension = lowerAscii(extensionOf(path));
        // A 16-bit original stays 16-bit wherever its format can hold it.
        const bool sixteen =
            bitDepth == 16 && (extension == ".tiff" || extension == ".tif" || extension == ".png");
        encoded.create(image.size(), sixteen ? CV_16UC3 : CV_8UC3);
        // Band by band: no three-channel float copy of the whole frame beside the result.
        constexpr int kBandRows = 64;
        cv::parallel_for_(
            cv::Range(0, (image.rows + kBandRows - 1) / kBandRows), [&](const cv::Range& bands) {
                cv::Mat bgr;
                for (int band = bands.start; band < bands.end; ++band) {
                    const cv::Range rows(band * kBandRows,
                                         std::min(image.rows, (band + 1) * kBandRows));
                    cv::cvtColor(image.rowRange(rows), bgr, cv::COLOR_RGBA2BGR);
                    cv::Mat target = encoded.rowRange(rows);
                    bgr.convertTo(target, encoded.type(), sixteen ? 65535.0 : 255.0);
                }
            });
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
        if (targetExtension == ".jpg" || targetExtension == ".jpeg") {
            options = {cv::IMWRITE_JPEG_QUALITY, jpegQuality};
        }
        const bool ok = encodeAndWrite(writeTarget, encoded, options, finish);
        if (!ok) {
            logError("save_image: imwrite failed for:", path);
        }
        return ok;
    } catch (const cv::Exception& error) {
        logError("save_image: OpenCV exception:", path, error.what());
    } catch (const std::exception& error) {
        logError("save_image: Exception:", path, error.what());
    }
    return false;
}
