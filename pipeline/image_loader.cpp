#include "pipeline/image_loader.h"

#include "app/logger.h"
#include "pipeline/file_utils.h"
#include "pipeline/icc_profile_manager.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr double kSixteenToEight = 1.0 / 257.0;

bool isJpeg(const QByteArray& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// The decoder fills a JPEG cut short with grey and reports success; the end-of-image marker
// after the last scan tells a whole file. Scan data escapes 0xFF, so the marker cannot occur in it.
bool jpegIsWhole(const QByteArray& bytes) {
    const qsizetype lastScan = bytes.lastIndexOf(QByteArray("\xFF\xDA", 2));
    return lastScan >= 0 && bytes.indexOf(QByteArray("\xFF\xD9", 2), lastScan + 2) >= 0;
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

UniLoader::UniLoader(std::string path, EditSettings* settings)
    : m_path(std::move(path))
    , m_settings(settings) {}

UniLoader_Raster::UniLoader_Raster(std::string path, EditSettings* settings, bool sixteen_bit)
    : UniLoader(std::move(path), settings)
    , m_sixteenBit(sixteen_bit) {}

void UniLoader_Raster::load() {
    readImage();
    chooseIccProfile();
}

void UniLoader_Raster::readImage() {
    if (m_path.empty()) {
        Logger::instance().log("*ERROR*", "[Renderer]", "File name is empty");
        m_failed = true;
        return;
    }
    cv::Mat decoded = m_sixteenBit ? decodeImage16(m_path) : decodeImage8(m_path);
    if (decoded.empty()) {
        Logger::instance().log("*ERROR*", "[Renderer]", "Failed to load image:", m_path);
        m_failed = true;
        return;
    }
    m_image = decoded;
    Logger::instance().log("DEBUG", "[Renderer]", "raster loaded:", m_image.cols, "x", m_image.rows,
                           "type:", m_image.type(), "depth:", m_sixteenBit ? "16-bit" : "8-bit");
}

void UniLoader_Raster::chooseIccProfile() {
    // Registered, so that the source panel lists it and the conversions find it by name.
    const std::string name = IccProfileManager::instance().embeddedProfileName(m_path, true);
    if (name.empty()) {
        const std::string& fallback = IccProfileManager::defaultProfileEntry().name;
        if (m_settings) {
            m_settings->source.name = fallback;
        }
        m_profileDefaulted = true;
        Logger::instance().log("DEBUG", "[ICC]",
                               "No embedded ICC profile, using default:", fallback, "for:", m_path);
    } else if (m_settings) {
        m_settings->source.name = name;
    }
}

std::shared_ptr<UniLoader> makeLoader(const std::string& path, EditSettings* settings,
                                      bool sixteen_bit) {
    const std::string rawProcessor = settings ? settings->rawProcessor : std::string("none");
    if (fileKind(path, rawProcessor) != 0) {
        return {};
    }
    std::unique_ptr<UniLoader> loader =
        std::make_unique<UniLoader_Raster>(path, settings, sixteen_bit);
    return loader;
}

cv::Mat readFileBytes(const std::string& path, int flags) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return {};
    }
    if (isJpeg(bytes) && !jpegIsWhole(bytes)) {
        return {};
    }
    const std::vector<uchar> buffer(bytes.begin(), bytes.end());
    try {
        return cv::imdecode(buffer, flags);
    } catch (const cv::Exception&) {
        // A header that claims more pixels than the decoder allows is refused by a throw.
        return {};
    }
}

cv::Mat decodeImage8(const std::string& path) {
    const cv::Mat m = readFileBytes(path, cv::IMREAD_COLOR);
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

cv::Mat decodeImage16(const std::string& path) {
    cv::Mat m = readFileBytes(path, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
    if (m.empty()) {
        return {};
    }
    if (!m.isContinuous()) {
        m = m.clone();
    }
    if (m.type() == CV_8UC3 || m.type() == CV_16UC3) {
        return m;
    }
    return decodeImage8(path);
}
