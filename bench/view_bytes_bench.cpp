// Times what the view does with a finished 1600 x 1000 render after its last stage, beside what
// it did before: the read-back (the floats read and converted to 8-bit BGR on the host, against
// the bytes made on the device and read) and the display image (the profile transform and the
// swap to RGB, into the working profile, which is a copy, and into another one). Medians of 9
// runs after a warm-up; each pair is checked to give the same bytes.
//   bench_view_bytes
#include "bench/bench_timing.h"
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>

#include <cstdio>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kRuns = 9;

void row(const char* name, double ms) {
    std::printf("| %-52s | %6.2f |\n", name, ms);
}

// A render's colours: mostly inside the unit range, some above and below it.
cv::Mat render() {
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y) {
        auto* texels = image.ptr<cv::Vec4f>(y);
        for (int x = 0; x < kWidth; ++x) {
            texels[x] = cv::Vec4f(static_cast<float>(x % 300) / 250.0f - 0.1f,
                                  static_cast<float>(y % 500) / 450.0f,
                                  static_cast<float>((x + y) % 1021) / 1020.0f, 1.0f);
        }
    }
    return image;
}

// The view's display image as it was made: the transform's copy, then QImage's own swap.
QImage before(const cv::Mat& bgr, cmsHPROFILE from, cmsHPROFILE to) {
    cv::Mat converted;
    if (!iccTransformParallel(bgr, from, converted, to)) {
        return {};
    }
    return QImage(converted.data, converted.cols, converted.rows,
                  static_cast<qsizetype>(converted.step), QImage::Format_RGB888)
        .rgbSwapped();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    auto& devices = morvanta::gpu_device_cache::instance();
    const void* queue = devices.get_default_command_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    const cv::Mat image = render();
    morvanta::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    const auto texture = morvanta::TextureHolder::Make(queue, desc, image.ptr<float>());

    cv::Mat floats(kHeight, kWidth, CV_32FC4);
    cv::Mat host;
    const double host_ms = morvanta::bench::median_ms(
        [&] {
            morvanta::RgbaFromTexture(queue, floats.ptr<float>(),
                                      floats.total() * floats.elemSize(), texture, false, false,
                                      morvanta::RgbaFromTexture::kKernelName, true, "");
            host = fromFloatRgba(floats);
        },
        kRuns);
    cv::Mat bytes(kHeight, kWidth, CV_8UC3);
    morvanta::Bgr8FromTexture reader(queue, "");
    const double device_ms = morvanta::bench::median_ms(
        [&] { reader.read(texture, bytes.data, bytes.total() * bytes.elemSize()); }, kRuns);
    if (cv::norm(host, bytes, cv::NORM_INF) != 0.0) {
        std::fprintf(stderr, "the device's bytes are not the host's\n");
        return 1;
    }

    const IccProfileManager profiles(defaultIccProfileManagerHost());
    cmsHPROFILE working = profiles.workingProfile();
    cmsHPROFILE wide = profiles.findBuiltinProfile("ProPhoto RGB");
    std::printf("view of %d x %d, median of %d\n", kWidth, kHeight, kRuns);
    std::printf("| %-52s | %6s |\n", "step", "ms");
    row("read-back: floats, then fromFloatRgba (before)", host_ms);
    row("read-back: bytes made on the device", device_ms);
    for (const auto& [name, to] :
         {std::pair{"working profile", working}, std::pair{"ProPhoto RGB", wide}}) {
        if (!to) {
            continue;
        }
        QImage a;
        QImage b;
        const double before_ms =
            morvanta::bench::median_ms([&] { a = before(bytes, working, to); }, kRuns);
        const double after_ms =
            morvanta::bench::median_ms([&] { b = displayImage(bytes, working, to, 1.0f); }, kRuns);
        if (a != b) {
            std::fprintf(stderr, "the display images differ (%s)\n", name);
            return 1;
        }
        row((std::string("display image into the ") + name + " (before)").c_str(), before_ms);
        row((std::string("display image into the ") + name).c_str(), after_ms);
    }
    devices.return_command_queue(queue);
    return 0;
}
