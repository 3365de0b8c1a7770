// Times Apply's write-back of a 6000 x 4000 (24 MP) 16-bit TIFF with Exif, XMP and an embedded
// Adobe RGB profile: the ICC transform back to the source profile, the 16-bit encode, the
// metadata and profile written into the temporary and the rename; the median of 3 runs after a
// warm-up. The film engine's render is timed once the engine is in the tree.
#include "app/commands/plugin_commands.h"
#include "bench/bench_timing.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_metadata.h"
#include "pipeline/image_saver.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using morvanta::bench::median_ms;

int main(int argc, char** argv) {
    // The built-in profiles are found beside the program.
    QCoreApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "morvanta-apply-bench";
    fs::create_directories(folder);
    const std::string path = (folder / "scan.tif").string();

    cv::Mat original(4000, 6000, CV_16UC3);
    cv::randu(original, 0, 65536);
    cv::imwrite(path, original);
    std::ifstream icc(defaultIccProfileManagerHost().iccFolder + "/AdobeRGB1998.icc",
                      std::ios::binary);
    const std::vector<unsigned char> profile{std::istreambuf_iterator<char>(icc), {}};
    ImageMetadata metadata;
    readImageMetadata(path, metadata);
    metadata.exif["Exif.Image.Make"] = std::string("Testcam");
    metadata.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    metadata.xmp["Xmp.dc.creator"] = std::string("Tester");
    writeImageMetadata(path, metadata);
    writeIccProfile(path, profile);

    commands::AppliedImage image;
    image.path = path;
    image.rendered = cv::Mat(4000, 6000, CV_32FC4);
    cv::randu(image.rendered, 0.0f, 1.0f);
    image.sourceProfile = "Adobe RGB (1998)";
    image.bitDepth = 16;
    image.filmCaption = "Demo Negative";
    image.software = "Morvanta Zoravuzaz 3.0.0";

    IccProfileManager& profiles = IccProfileManager::instance();
    cv::Mat converted;
    const double transform = median_ms(
        [&] {
            iccTransformParallel(image.rendered, profiles.workingProfile(), converted,
                                 profiles.findProfile(image.sourceProfile));
        },
        3);
    const double encode = median_ms([&] { save_image(converted, path, 100, 16); }, 3);
    writeIccProfile(path, profile);
    const double metadataPass =
        median_ms([&] { writeMetadataAndProfile(path, metadata, profile); }, 3);
    bool ok = true;
    const double whole = median_ms(
        [&] {
            std::string error;
            ok = commands::writeAppliedImage(image, error) && ok;
        },
        3);
    std::printf("apply write-back, 6000 x 4000 16-bit TIFF%s\n", ok ? "" : " (FAILED)");
    std::printf("  ICC transform back        %8.1f ms\n", transform);
    std::printf("  encode and write (16-bit) %8.1f ms\n", encode);
    std::printf("  metadata and profile pass %8.1f ms\n", metadataPass);
    std::printf("  whole write-back          %8.1f ms\n", whole);
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
