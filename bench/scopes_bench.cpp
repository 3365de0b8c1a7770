// Times the host side of one scopes build on a 6000 x 4000 (24 MP) 8-bit source: the area
// downscale to the 6 MP budget, the float RGBA conversion and the 512 x 512 waveform and parade;
// the median of 5 runs after a warm-up. The film engine run and its GPU histogram are timed
// once the engine is in the tree.
#include "bench/bench_timing.h"
#include "pipeline/image_conversions.h"
#include "ui/inspector_panel.h"

#include <QGuiApplication>

#include <opencv2/imgproc.hpp>

#include <cstdio>

using morvanta::bench::median_ms;

using morvanta::bench::median_ms;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    cv::Mat source(4000, 6000, CV_8UC3);
    cv::randu(source, 0, 256);
    cv::Mat small;
    cv::Mat rgba;
    const double downscale = median_ms([&] {
        cv::resize(source, small, scopeSize(source.cols, source.rows, 6'000'000), 0, 0,
                   cv::INTER_AREA);
    });
    const double convert = median_ms([&] { rgba = toFloatRgba(small); });
    const double waveform = median_ms([&] { InspectorPanel::buildWaveform(rgba, false); });
    const double parade = median_ms([&] { InspectorPanel::buildWaveform(rgba, true); });
    std::printf("scopes build, 6000 x 4000 -> %d x %d\n", small.cols, small.rows);
    std::printf("  downscale (area)   %8.1f ms\n", downscale);
    std::printf("  to float RGBA      %8.1f ms\n", convert);
    std::printf("  waveform           %8.1f ms\n", waveform);
    std::printf("  parade             %8.1f ms\n", parade);
    return 0;
}
