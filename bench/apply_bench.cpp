// Times Apply of a 6000 x 4000 (24 MP) 16-bit TIFF with Exif, XMP and an embedded Adobe RGB
// profile, end to end and stage by stage: the film engine's render of the demo look (film on)
// on the device, the metadata read, the ICC transform back to the source profile, the 16-bit
// conversion, the TIFF encode (with OpenCV's one-core encoder beside it for reference), the
// metadata and profile put into the encoded file, and the whole write-back with its rename; end
// to end, the file's metadata is read while the device renders, as Apply reads it. The median of
// 3 runs after a warm-up.
#include "app/processing_guard.h"
#include "bench/bench_catalogue.h"
#include "bench/bench_timing.h"
#include "commands/plugin_commands.h"
#include "core/states/profile_list_repository.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "pipeline/image_metadata.h"
#include "pipeline/image_saver.h"
#include "pipeline/tiff_encoder.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "platform/program_directory.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

#include <stdlib.h>

using morvanta::bench::median_ms;

namespace {

namespace fs = std::filesystem;

// 24,000,000 pixels: 144 MB as 16-bit BGR and 384 MB as float RGBA, so several full copies are in
// memory at once.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 3;

// Gradients, patches and fine detail with a sensor's noise, as a 16-bit BGR scan.
cv::Mat scan() {
    cv::Mat image(kHeight, kWidth, CV_32FC3);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = image.ptr<cv::Vec3f>(y);
        const float v = static_cast<float>(y) / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth;
            // Both factors advance half a radian per pixel, a period of about 12.6 pixels, which
            // gives fine texture of at most 0.05 either way.
            const float detail = 0.05f * std::sin(u * 3000.0f) * std::cos(v * 2000.0f);
            // Flat 500-pixel squares in the lower half, every third one along a row: at y = 2500
            // the square from x = 500 is a patch (1 + 5 = 6), the one from x = 0 is not (5).
            const bool patch = v > 0.5f && (x / 500 + y / 500) % 3 == 0;
            row[x] = patch ? cv::Vec3f(0.5f, 0.6f, 0.82f)
                           : cv::Vec3f(0.8f - 0.2f * v + detail, 0.5f + 0.3f * (1 - v) + detail,
                                       0.35f + 0.4f * (1 - v) + detail);
        }
    }
    cv::Mat noise(image.size(), CV_32FC3);
    cv::randn(noise, 0.0, 0.004);
    image += noise;
    cv::Mat sixteen;
    // The drawn values peak at 0.8 + 0.05 = 0.85, so even with the noise the scaling to 65535
    // stays clear of the clipping point.
    image.convertTo(sixteen, CV_16UC3, 65535.0);
    return sixteen;
}

// A scratch data root with the demo profiles, so the look renders as the program renders it.
fs::path prepareDataRoot() {
    // The random suffix keeps two benchmarks running at once out of each other's folder, which
    // matters because main deletes the whole root at the end.
    const fs::path root = fs::temp_directory_path() /
                          ("morvanta-apply-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "morvanta");
    fs::copy(fs::path(MORVANTA_DEMO_DATA_ROOT) / "morvanta" / "com.morvanta.desk.v1",
             root / "morvanta" / "com.morvanta.desk.v1", fs::copy_options::recursive);
    // Set before initDataPaths and the resource loading, so that they run with the scratch root
    // already named in the environment.
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::states::set_application_dir(morvanta::platform::program_directory());
    morvanta::load_film_resources();
    return root;
}

void row(const char* name, double ms) {
    std::printf("  %-40s %8.1f ms\n", name, ms);
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering shows each row as its stage finishes, even when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The built-in profiles are found beside the program.
    QCoreApplication app(argc, argv);
    const fs::path root = prepareDataRoot();
    const std::string path = (root / "scan.tif").string();

    const cv::Mat original = scan();
    cv::imwrite(path, original);
    std::ifstream icc(defaultIccProfileManagerHost().iccFolder + "/AdobeRGB1998.icc",
                      std::ios::binary);
    const std::vector<unsigned char> profile{std::istreambuf_iterator<char>(icc), {}};
    {
        // The fields are added to whatever the freshly written file already carries, then the
        // profile goes in, so the later stages have real metadata to read and carry over.
        // Orientation is a 16-bit value in Exif, hence the cast.
        ImageMetadata metadata;
        readImageMetadata(path, metadata);
        metadata.exif["Exif.Image.Make"] = std::string("Testcam");
        metadata.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        metadata.xmp["Xmp.dc.creator"] = std::string("Tester");
        writeImageMetadata(path, metadata);
        writeIccProfile(path, profile);
    }
    // The complete source file, kept because the save_image row below writes over the same path.
    const std::vector<unsigned char> originalBytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>{std::istreambuf_iterator<char>(in), {}};
    }();
    const auto restore = [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(originalBytes.data()),
                  static_cast<std::streamsize>(originalBytes.size()));
    };

    std::printf("apply, %d x %d 16-bit TIFF, median of %d\n", kWidth, kHeight, kRuns);
    auto& catalogue = *morvanta::bench::catalogue();
    morvanta::State state;
    morvanta::make_default_state(state, catalogue);
    state.enabled = true;
    state.film.enabled = true;
    // Comes after the defaults are made, since it works on the profiles they name; the render
    // below runs only if the film's profile is then marked as existing.
    catalogue.bind_profiles(state);
    const void* queue = morvanta::gpu_device_cache::instance().get_default_command_queue();
    ProcessingGuard guard;
    // A benchmark has no start-up to wait for, so the guard is told that everything is ready.
    guard.setReadinessCheck([] { return true; });
    cv::Mat rendered;
    const cv::Mat rgba = toFloatRgba(original);
    if (queue && state.film.profile.is_exist) {
        row("render (film engine, demo look)",
            median_ms(
                [&] {
                    rendered = commands::renderWithFilmEngine(rgba, state, guard, catalogue, queue);
                },
                kRuns));
    }
    // Also decides whether the end-to-end row is timed at all: without a device render there is
    // nothing for the metadata read to overlap.
    const bool renderedOnDevice = !rendered.empty();
    if (!renderedOnDevice) {
        std::printf("  (no device or no demo film: the source stands in for the render)\n");
        // Assigning a cv::Mat shares the pixels, so this costs no copy.
        rendered = rgba;
    }

    ImageMetadata metadata;
    std::vector<unsigned char> readProfile;
    // What the last run read stays in metadata and is embedded again further down.
    row("read metadata and profile",
        median_ms([&] { readMetadataAndProfile(path, metadata, readProfile); }, kRuns));

    IccProfileManager profiles(defaultIccProfileManagerHost());
    cv::Mat converted;
    row("ICC transform back",
        median_ms(
            [&] {
                // Dropping the previous result makes each run pay for its own output allocation
                // instead of reusing the buffer.
                converted.release();
                iccTransformParallel(rendered, profiles.workingProfile(), converted,
                                     profiles.findProfile("Adobe RGB (1998)"));
            },
            kRuns));

    cv::Mat sixteen;
    row("to 16-bit BGR", median_ms(
                             [&] {
                                 // Local to the run, so its allocation is timed too, while sixteen
                                 // outlives the lambda and feeds both encoders. The alpha channel
                                 // is dropped here.
                                 cv::Mat bgr;
                                 cv::cvtColor(converted, bgr, cv::COLOR_RGBA2BGR);
                                 bgr.convertTo(sixteen, CV_16UC3, 65535.0);
                             },
                             kRuns));
    std::vector<uchar> bytes;
    row("TIFF encode, OpenCV's encoder (one core)",
        median_ms([&] { cv::imencode(".tif", sixteen, bytes); }, kRuns));
    row("TIFF encode, strips on every core", median_ms([&] { encodeTiff(sixteen, bytes); }, kRuns));
    row("save_image (convert, encode, write, rename)",
        median_ms([&] { save_image(converted, path, 100, 16); }, kRuns));
    // Filled anew, so the next row does not depend on which encoder last wrote to bytes.
    encodeTiff(sixteen, bytes);
    row("metadata and profile into the encoded file",
        median_ms(
            [&] {
                // Embedding changes the buffer it is given, so each run starts from a plain copy;
                // the time of that copy is part of the row.
                std::vector<uchar> file = bytes;
                embedMetadataAndProfile(file, path, metadata, profile);
            },
            kRuns));

    commands::AppliedImage image;
    image.path = path;
    image.rendered = rendered;
    image.sourceProfile = "Adobe RGB (1998)";
    image.bitDepth = 16;
    image.filmCaption = "Demo Negative";
    image.software = "Morvanta Zoravuzaz 3.0.0";
    bool ok = true;
    // The save_image runs have replaced the file, so the source with its metadata is put back
    // before the write-back is timed.
    restore();
    const double writeBack = median_ms(
        [&] {
            std::string error;
            // The call stands before ok, so it runs even after an earlier failure; one failed run,
            // the warm-up included, keeps ok false and makes the program exit with 1.
            ok = commands::writeAppliedImage(image, profiles, error) && ok;
        },
        kRuns);
    row("whole write-back", writeBack);
    if (renderedOnDevice) {
        const double whole = median_ms(
            [&] {
                // As Apply does: the file is read while the device renders.
                auto original =
                    std::async(std::launch::async, commands::readOriginalMetadata, path);
                // Rendered on this thread while the other one reads the file, so the two overlap
                // and the longer of them sets the time.
                image.rendered =
                    commands::renderWithFilmEngine(rgba, state, guard, catalogue, queue);
                // Waits for the read to finish before the write-back starts, because that replaces
                // the very file being read.
                image.original = original.get();
                std::string error;
                ok = commands::writeAppliedImage(image, profiles, error) && ok;
            },
            kRuns);
        row("end to end (render and write-back)", whole);
    }
    if (!ok) {
        std::printf("  the write-back FAILED\n");
    }
    // Handed back only here, after the last render that uses it.
    if (queue) {
        morvanta::gpu_device_cache::instance().return_command_queue(queue);
    }
    fs::remove_all(root);
    return ok ? 0 : 1;
}
