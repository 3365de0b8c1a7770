// Shared by the colour and metadata tests: the built-in profiles installed beside the test
// program, small profile and image files, and exiftool as the referee of what a file holds.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <lcms2.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/icc_profile_manager.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace morvanta::test {

inline std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// An RGB profile of its own with the given description; `gamma` makes the contents differ.
inline std::vector<unsigned char> rgbProfile(const char* description, double gamma) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3]{curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    auto bytes = profileBytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

inline void describeProfile(cmsHPROFILE profile, const char* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

// A wide-gamut RGB profile: the Rec. 2020 primaries on D65, gamma 2.4.
inline std::vector<unsigned char> rec2020Profile(const char* description) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.4);
    cmsToneCurve* curves[3]{curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    describeProfile(profile, description);
    auto bytes = profileBytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// An sRGB-like matrix-shaper profile whose blue primary's X is 9216 (a real one's is about
// 0.14): every colour converted through it is meaningless.
inline std::vector<unsigned char> farPrimaryProfile(const char* description) {
    const auto sound = rgbProfile(description, 2.2);
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(sound.data(), static_cast<cmsUInt32Number>(sound.size()));
    cmsCIEXYZ blue = *static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigBlueColorantTag));
    blue.X = 9216.0;
    cmsWriteTag(profile, cmsSigBlueColorantTag, &blue);
    auto bytes = profileBytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// A grey profile of gamma 2.2 on D50.
inline std::vector<unsigned char> greyProfile(const char* description) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    describeProfile(profile, description);
    auto bytes = profileBytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// A printer profile whose table takes CMYK (0 is no ink) to Lab through a simple ink model:
// each ink takes away its complement and black darkens all, so every colour comes out
// different; only the CMYK-to-Lab direction is filled.
inline std::vector<unsigned char> cmykProfile(const char* description) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1); // a lone table is written as lut16
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const double k = 1.0 - in[3] / 65535.0;
            const double rgb[3]{(1.0 - 0.9 * in[0] / 65535.0) * k,
                                (1.0 - 0.85 * in[1] / 65535.0) * k,
                                (1.0 - 0.8 * in[2] / 65535.0) * k};
            cmsCIELab lab;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
            cmsFloat2LabEncodedV2(out, &lab);
            return 1;
        },
        toLab, 0);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    describeProfile(profile, description);
    auto bytes = profileBytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// What Little CMS makes of `source` (any channel count, 8- or 16-bit) without its precalculated
// tables, in floats: CV_32FC3 BGR in [0, 1].
inline cv::Mat exactBgr(const cv::Mat& source, cmsHPROFILE from, cmsHPROFILE to) {
    cv::Mat floats;
    source.convertTo(floats, CV_32F, source.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255);
    cmsUInt32Number format = TYPE_BGR_FLT;
    if (source.channels() == 1) {
        format = TYPE_GRAY_FLT;
    } else if (source.channels() == 4) {
        format = TYPE_CMYK_FLT;
        floats *= 100.0; // floating-point CMYK counts ink in percent
    }
    cv::Mat result(source.size(), CV_32FC3);
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, format, to, TYPE_BGR_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    cmsDoTransform(transform, floats.data, result.data,
                   static_cast<cmsUInt32Number>(source.total()));
    cmsDeleteTransform(transform);
    return cv::min(cv::max(result, 0.0), 1.0);
}

struct ProcessResult {
    int exitCode = -1;
    QByteArray output;
};

// Started with posix_spawn, not QProcess: Qt starts its children with clone, and the thread
// sanitizer's hook for that leaves the calling thread ignoring its own locks from then on, so
// every later hand-over from that thread would be reported as a race.
inline ProcessResult runExiftool(const QStringList& arguments) {
    std::vector<std::string> words{"exiftool"};
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, "exiftool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ProcessResult result;
    char buffer[4096];
    ssize_t got = 0;
    while (started == 0 &&
           ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) {
            result.output.append(buffer, static_cast<qsizetype>(got));
        }
    }
    ::close(out[0]);
    int status = 0;
    if (started == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// Every tag exiftool lists, keyed "Group:Tag"; binary values by their summary.
inline QJsonObject exiftoolTags(const std::filesystem::path& file) {
    const auto result =
        runExiftool({"-json", "-a", "-G1", "-s", "-n", QString::fromStdString(file.string())});
    const auto document = QJsonDocument::fromJson(result.output);
    return document.isArray() && !document.array().isEmpty() ? document.array().first().toObject()
                                                             : QJsonObject{};
}

// Runs exiftool to write tags into a fixture; true when it wrote.
inline bool exiftoolWrite(const std::filesystem::path& file, QStringList arguments) {
    arguments << "-overwrite_original" << QString::fromStdString(file.string());
    return runExiftool(arguments).exitCode == 0;
}

// Registers `profile` with `manager` as opening a picture tagged with it does, and gives the name
// the manager lists it under; empty when the picture could not be tagged.
inline std::string registerEmbeddedProfile(const std::filesystem::path& folder,
                                           const std::vector<unsigned char>& profile,
                                           IccProfileManager& manager = testIccProfiles()) {
    const auto picture = folder / "tagged-for-registration.png";
    const auto icc = folder / "tagged-for-registration.icc";
    writeBytes(icc, profile);
    const bool tagged =
        cv::imwrite(picture.string(), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(90))) &&
        exiftoolWrite(picture, {"-ICC_Profile<=" + QString::fromStdString(icc.string())});
    const std::string name = tagged ? manager.embeddedProfileName(picture.string(), true) : "";
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    std::filesystem::remove(icc, ignored);
    return name;
}

// Gives a file Exif with orientation 6, IPTC, XMP (its own orientation too) and the built-in
// Adobe RGB profile.
inline bool tagLikeACamera(const std::filesystem::path& file) {
    const auto icc = installedIccFolder() / "AdobeRGB1998.icc";
    return exiftoolWrite(file, {"-IFD0:Orientation#=6", "-IFD0:Make=Testcam", "-IFD0:Model=T1",
                                "-ExifIFD:DateTimeOriginal=2024:05:06 07:08:09",
                                "-ExifIFD:ExposureTime=0.004", "-IPTC:Keywords=film",
                                "-IPTC:Keywords=grain", "-IPTC:City=Bern", "-XMP-dc:Creator=Tester",
                                "-XMP-dc:Title=Frame 12", "-XMP-tiff:Orientation#=6",
                                "-ICC_Profile<=" + QString::fromStdString(icc.string())});
}

// Makes the entry `tag` of the first directory of a little-endian TIFF the entry `newTag` with
// the field type `type`, as a damaged or foreign writer leaves it; false when there is no `tag`.
inline bool rewriteTiffEntry(const std::filesystem::path& file, std::uint16_t tag,
                             std::uint16_t newTag, std::uint16_t type) {
    std::vector<unsigned char> bytes = readBytes(file);
    const auto at16 = [&](std::size_t i) { return std::uint16_t(bytes[i] | bytes[i + 1] << 8); };
    const auto set16 = [&](std::size_t i, std::uint16_t value) {
        bytes[i] = static_cast<unsigned char>(value & 0xff);
        bytes[i + 1] = static_cast<unsigned char>(value >> 8);
    };
    if (bytes.size() < 8 || bytes[0] != 'I' || bytes[1] != 'I') {
        return false;
    }
    const std::size_t directory =
        bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::size_t(bytes[7]) << 24;
    if (directory + 2 > bytes.size()) {
        return false;
    }
    const std::size_t count = at16(directory);
    for (std::size_t i = 0; i < count && directory + 14 + 12 * i <= bytes.size(); ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (at16(entry) == tag) {
            set16(entry, newTag);
            set16(entry + 2, type);
            writeBytes(file, bytes);
            return true;
        }
    }
    return false;
}

// The bytes of the ICC profile exiftool finds in the file; empty when none.
inline QByteArray exiftoolIcc(const std::filesystem::path& file) {
    return runExiftool({"-b", "-ICC_Profile", QString::fromStdString(file.string())}).output;
}

// Tags that changed, appeared or went between two listings, leaving out those that describe the
// file rather than its metadata and those the write-back changes on purpose (orientation,
// software, the program's note, the XMP toolkit, the pixel size and the thumbnail).
inline std::vector<std::string> metadataDifferences(const QJsonObject& before,
                                                    const QJsonObject& after) {
    static const std::set<QString> kChanged{
        "IFD0:Orientation", "XMP-tiff:Orientation", "IFD0:Software", "XMP-x:XMPToolkit",
        "IFD0:StripOffsets", "IFD0:StripByteCounts", "IFD0:RowsPerStrip",
        "PNG:ProfileName", // the label of the chunk that carries the profile
        // They describe the written pixels.
        "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight", "IFD1:ThumbnailImage",
        "IFD1:ThumbnailOffset", "IFD1:ThumbnailLength"};
    static const QStringList kFileGroups{
        "SourceFile", "File:", "System:", "ExifTool:", "Composite:", "XMP-morvanta:"};
    const auto comparable = [](const QString& key) {
        if (kChanged.contains(key)) {
            return false;
        }
        for (const QString& group : kFileGroups) {
            if (key.startsWith(group)) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::string> differences;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (comparable(it.key()) && after.value(it.key()) != it.value()) {
            differences.push_back("changed or gone: " + it.key().toStdString());
        }
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (comparable(it.key()) && !before.contains(it.key())) {
            differences.push_back("gained: " + it.key().toStdString());
        }
    }
    return differences;
}

} // namespace morvanta::test
