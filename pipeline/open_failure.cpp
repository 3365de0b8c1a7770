/*
 * Builds the sentence shown for a file that gave no picture, testing from the file system inwards
 * so that the first check to fail names the reason.
 */
#include "pipeline/open_failure.h"

#include "platform/image_codecs.h"

#include <QFile>

#include <filesystem>

namespace {

std::string reasonFor(const std::string& path, const std::string& decoderReason) {
    std::error_code error;
    // With an error code passed, a failed status query yields false here instead of throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) {
        return "the file does not exist.";
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return "the file cannot be read.";
    }
    file.close();
    if (!decoderReason.empty()) {
        // It follows a colon: "The image is damaged: ..." reads "the image is damaged: ...".
        std::string reason = decoderReason;
        // Lowers ASCII capitals only; the bytes of a multi-byte UTF-8 letter lie outside this
        // range and stay intact.
        if (reason[0] >= 'A' && reason[0] <= 'Z') {
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        }
        return reason;
    }
    try {
        // Only the file's first bytes are compared with the decoders' signatures.
        if (!morvanta::platform::have_image_reader(path)) {
            return "the file is not an image.";
        }
    } catch (const cv::Exception&) {
        return "the file is not an image.";
    }
    return "the image is damaged or incomplete.";
}

} // namespace

std::string openFailureMessage(const std::string& path, const std::string& decoderReason) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A path that ends in a separator has an empty filename, so "photos/" is shown whole.
    return (name.empty() ? path : name) + " cannot be opened: " + reasonFor(path, decoderReason);
}
