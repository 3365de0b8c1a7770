// Times the colour-profile conversion of a 6000 x 4000 (24 MP) image as opening and Apply run it:
// an 8-bit and a 16-bit BGR image from Adobe RGB into the working space (open), and the float
// RGBA render from the working space back to Adobe RGB (Apply). The median of 5 after a warm-up.
#include "bench/bench_timing.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"

#include <QCoreApplication>

#include <cstdio>

using morvanta::bench::median_ms;

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The built-in profiles are found beside the program.
    QCoreApplication app(argc, argv);
    IccProfileManager profiles(defaultIccProfileManagerHost());
    cmsHPROFILE working = profiles.workingProfile();
    cmsHPROFILE adobe = profiles.findProfile("Adobe RGB (1998)");
    if (!adobe) {
        std::printf("the built-in Adobe RGB profile was not found\n");
        return 1;
    }
    std::printf("ICC transform, 6000 x 4000, median of 5\n");
    const struct {
        const char* name;
        int type;
        bool open;
    } cases[] = {
        {"open, 8-bit BGR, Adobe RGB -> working", CV_8UC3, true},
        {"open, 16-bit BGR, Adobe RGB -> working", CV_16UC3, true},
        {"Apply, float RGBA, working -> Adobe RGB", CV_32FC4, false},
    };
    for (const auto& c : cases) {
        cv::Mat source(4000, 6000, c.type);
        cv::randu(source, cv::Scalar::all(0),
                  cv::Scalar::all(c.type == CV_8UC3    ? 256
                                  : c.type == CV_16UC3 ? 65536
                                                       : 1));
        cv::Mat converted;
        bool ok = true;
        const double ms = median_ms([&] {
            converted.release();
            ok = iccTransformParallel(source, c.open ? adobe : working, converted,
                                      c.open ? working : adobe) &&
                 ok;
        });
        std::printf("  %-44s %8.1f ms%s\n", c.name, ms, ok ? "" : "  FAILED");
    }
    return 0;
}
