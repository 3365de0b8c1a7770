// Times one scopes build on a 6000 x 4000 (24 MP) 8-bit source: the area downscale to the 6 MP
// budget, the float RGBA conversion, the film engine run (every stage off: upload, render, read
// back) with its GPU histogram, and the 512 x 512 waveform and parade; the median of 5 runs after
// a warm-up. The data root is a temporary folder (the engine's program cache lives there).
#include "app/processing_guard.h"
#include "bench/bench_timing.h"
#include "pipeline/image_conversions.h"
#include "platform/data_paths.h"
#include "tests/pipeline/plain_state.h"
#include "ui/inspector_panel.h"
#include "ui/processor_scope_engine.h"

#include <QGuiApplication>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using morvanta::bench::median_ms;

using morvanta::bench::median_ms;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::string root =
        (std::filesystem::temp_directory_path() / "morvanta-bench-scopes").string();
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });
    const morvanta::State plain = morvanta::test::plainState();
    cv::Mat source(4000, 6000, CV_8UC3);
    cv::randu(source, 0, 256);
    cv::Mat small;
    cv::Mat rgba;
    const double downscale = median_ms([&] {
        cv::resize(source, small, scopeSize(source.cols, source.rows, 6'000'000), 0, 0,
                   cv::INTER_AREA);
    });
    const double convert = median_ms([&] { rgba = toFloatRgba(small); });
    cv::Mat processed;
    const double engine = median_ms([&] {
        ProcessorScopeEngine run(rgba, RenderSnapshot{}, guard);
        run.filmProcess(plain);
        processed = run.outputImage().clone();
        run.computeHistogram();
    });
    const double waveform = median_ms([&] { InspectorPanel::buildWaveform(rgba, false); });
    const double parade = median_ms([&] { InspectorPanel::buildWaveform(rgba, true); });
    std::printf("scopes build, 6000 x 4000 -> %d x %d\n", small.cols, small.rows);
    std::printf("  downscale (area)   %8.1f ms\n", downscale);
    std::printf("  to float RGBA      %8.1f ms\n", convert);
    std::printf("  engine + histogram %8.1f ms\n", engine);
    std::printf("  waveform           %8.1f ms\n", waveform);
    std::printf("  parade             %8.1f ms\n", parade);
    return 0;
}
