/*
 * Checks the parallel ICC conversion of OpenCV images against Little CMS itself. Most tests
 * convert a repeatable random image, have Little CMS do the same work in one unoptimized call, and
 * bound the largest difference in any channel. Others pin how rows are divided among threads, and
 * which inputs or profiles are refused, with what log message and with what left in the
 * destination. Profile handles belong to the test that opens them and must stay open until its
 * last conversion and reference call. Values are compared only after the call has succeeded, since
 * a refused conversion may leave nothing to compare.
 */
#include "pipeline/icc_transform.h"

#include "icc_test_support.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using morvanta::test::countOf;
using morvanta::test::LogCapture;

// Two real RGB spaces, so every pixel changes.
struct Profiles {
    // Opens three handles that the destructor closes, so keep a single instance per test and do
    // not copy it: a copy would close the same handles again.
    Profiles() {
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE wide{
            {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
        // One curve serves all three channels and is therefore freed once. That can happen right
        // after the profile is created, because the profile keeps its own copy.
        cmsToneCurve* curves[3]{curve, curve, curve};
        srgb = cmsCreate_sRGBProfile();
        other = cmsCreateRGBProfile(&white, &wide, curves);
        cmsFreeToneCurve(curve);
        cmyk = cmykProfile();
    }
    ~Profiles() {
        cmsCloseProfile(srgb);
        cmsCloseProfile(other);
        cmsCloseProfile(cmyk);
    }
    cmsHPROFILE srgb;
    cmsHPROFILE other;
    cmsHPROFILE cmyk; // a space the RGB pixel formats do not suit

    // A printer profile whose tables map Lab to CMYK and back (all zero: only its space matters).
    static cmsHPROFILE cmykProfile() {
        // Starts from an empty profile, so class, colour space and connection space must be set by
        // hand before it can act as a CMYK printer profile.
        cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        cmsSetColorSpace(profile, cmsSigCmykData);
        cmsSetPCS(profile, cmsSigLabData);
        // Each tuple gives a tag with its input and output channel counts: 4 inks to 3 Lab values
        // for AToB0, 3 to 4 for BToA0.
        for (const auto& [tag, in, out] :
             {std::tuple{cmsSigAToB0Tag, 4u, 3u}, std::tuple{cmsSigBToA0Tag, 3u, 4u}}) {
            cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, in, out);
            // With no table given, the nodes stay zero. Two grid points per input keep it tiny:
            // 2^4 * 3 = 48 entries one way and 2^3 * 4 = 32 the other. The pipeline takes over the
            // stage, so freeing the pipeline frees both.
            cmsPipelineInsertStage(pipeline, cmsAT_END,
                                   cmsStageAllocCLut16bit(nullptr, 2, in, out, nullptr));
            cmsWriteTag(profile, tag, pipeline);
            cmsPipelineFree(pipeline);
        }
        return profile;
    }
};

cv::Mat randomImage(int rows, int cols, int type) {
    cv::Mat image(rows, cols, type);
    // The fixed seed makes every call with the same size and type return the same pixels, so
    // failures repeat and results from separate runs can be compared.
    cv::theRNG().state = 7;
    if (CV_MAT_DEPTH(type) == CV_32F) {
        // Reaches below 0 and above 1 on purpose, so float conversions are also tested on values
        // outside the nominal range. A fourth channel is filled the same way.
        cv::randu(image, cv::Scalar::all(-0.1), cv::Scalar::all(1.2));
    } else {
        // The upper bound of randu is exclusive: 256 and 65536 let the highest codes, 255 and
        // 65535, occur.
        cv::randu(image, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536));
    }
    return image;
}

// One transform over the whole image, the reference the chunked result must equal.
cv::Mat wholeTransform(const cv::Mat& source, cmsHPROFILE from, cmsHPROFILE to,
                       cmsUInt32Number format, cmsUInt32Number flags) {
    // A clone, not a blank image: Little CMS leaves the extra channel of RGBA floats alone unless
    // told to copy it, so the source's alpha has to be in the output already for an exact
    // comparison. The pixels go in as one run of total() pixels, so the source must be contiguous.
    cv::Mat out = source.clone();
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, flags);
    cmsDoTransform(transform, source.data, out.data, static_cast<cmsUInt32Number>(source.total()));
    cmsDeleteTransform(transform);
    return out;
}

TEST(IccChunkRows, SplitsAsStated) {
    using Ranges = std::vector<std::pair<int, int>>;
    // Ranges are half-open and must cover the rows without gap or overlap. The figures fit a
    // minimum of 16 rows per chunk: 100 rows allow 100 / 16 = 6 chunks despite 8 threads, each of
    // 100 / 6 rounded up = 17 rows, which leaves 15 for the last. Fewer than 16 rows stay whole,
    // and no rows give no chunks.
    const struct {
        int rows;
        unsigned threads;
        Ranges expected;
    } cases[] = {
        {15, 8, {{0, 15}}},
        {1, 8, {{0, 1}}},
        {100, 8, {{0, 17}, {17, 34}, {34, 51}, {51, 68}, {68, 85}, {85, 100}}},
        {32, 8, {{0, 16}, {16, 32}}},
        {1000, 4, {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
        {40, 0, {{0, 40}}}, // the system may report no thread count
        {0, 8, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iccChunkRows(c.rows, c.threads), c.expected) << c.rows << " rows, " << c.threads;
    }
}

TEST(IccTransformParallel, EqualsOneWholeTransformForEveryType) {
    const Profiles profiles;
    const struct {
        int type;
        cmsUInt32Number format;
        cmsUInt32Number flags;
        // Measured in the units of the type: 1.0 is one code value for the integer types, while
        // 0.0 asks the float result to match exactly, alpha included.
        double tolerance; // the integer types are rounded apart from Little CMS's own
    } cases[] = {{CV_8UC3, TYPE_BGR_8, cmsFLAGS_NOOPTIMIZE, 1.0},
                 {CV_16UC3, TYPE_BGR_16, cmsFLAGS_NOOPTIMIZE, 1.0},
                 {CV_32FC4, TYPE_RGBA_FLT, cmsFLAGS_NOOPTIMIZE, 0.0}};
    for (const auto& c : cases) {
        // By the table above, 1 and 15 rows are too few to split, while 100 and 333 can be split
        // unevenly, which exercises the seams and a shorter last chunk.
        for (const int rows : {1, 15, 100, 333}) {
            const cv::Mat source = randomImage(rows, 37, c.type);
            const cv::Mat untouched = source.clone();
            cv::Mat destination;
            ASSERT_TRUE(iccTransformParallel(source, profiles.srgb, destination, profiles.other));
            // Type and size are asserted first because cv::norm throws on images that do not
            // match.
            ASSERT_EQ(destination.type(), c.type);
            ASSERT_EQ(destination.size(), source.size());
            cv::Mat expected =
                wholeTransform(source, profiles.srgb, profiles.other, c.format, c.flags);
            EXPECT_LE(cv::norm(destination, expected, cv::NORM_INF), c.tolerance)
                << rows << " rows";
            // The source must come through unwritten, and the result must differ from it, so a
            // plain copy cannot pass as a conversion.
            EXPECT_EQ(cv::norm(source, untouched, cv::NORM_INF), 0.0);
            EXPECT_GT(cv::norm(destination, source, cv::NORM_INF), 0.0);
        }
    }
}

// The conversion tables are kept between calls by what the profiles hold, not by their handles:
// a profile closed and another opened in its place converts by its own curves.
TEST(IccTransformParallel, AProfileOpenedWhereAnotherWasConvertsByItsOwnCurves) {
    const Profiles profiles;
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const cv::Mat source = randomImage(40, 37, CV_8UC3);
    std::vector<cv::Mat> results;
    // The third pass repeats the first gamma, so its result must equal the first one exactly,
    // while the second must not.
    for (const double gamma : {1.8, 2.2, 1.8}) {
        SCOPED_TRACE(gamma);
        cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
        cmsToneCurve* curves[3]{curve, curve, curve};
        cmsHPROFILE display = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        cv::Mat destination;
        ASSERT_TRUE(iccTransformParallel(source, profiles.srgb, destination, display));
        EXPECT_LE(cv::norm(destination,
                           wholeTransform(source, profiles.srgb, display, TYPE_BGR_8,
                                          cmsFLAGS_NOOPTIMIZE),
                           cv::NORM_INF),
                  1.0);
        // Closing before the next pass frees the handle's memory, so the next profile may get the
        // same address. A table looked up by handle would then return the previous gamma's result.
        cmsCloseProfile(display);
        results.push_back(destination);
    }
    // A difference above the one-step tolerance shows that the second gamma really took effect
    // instead of reusing the first tables.
    EXPECT_GT(cv::norm(results[0], results[1], cv::NORM_INF), 1.0);
    EXPECT_EQ(cv::norm(results[0], results[2], cv::NORM_INF), 0.0);
}

// The built-in wide spaces against the working space, both ways, as opening, the display and
// Apply convert: at full precision, within a step of the encoding.
TEST(IccTransformParallel, BuiltInSpacesAreConvertedAtFullPrecision) {
    // The byte vector ends with the lambda, which is fine because Little CMS copies the block it
    // opens. A file that cannot be read gives no bytes and so a null handle, which the assertions
    // after the calls catch.
    const auto open = [](const char* file) {
        const auto bytes = morvanta::test::readBytes(morvanta::test::installedIccFolder() / file);
        return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    };
    cmsHPROFILE working = open("sRGB Profile.icc");
    ASSERT_NE(working, nullptr);
    // As many embedded profiles carry them: tone curves as tables, here a 1024-entry gamma 2.2.
    const auto tabulated = [] {
        // Dividing by 1023, the last index, makes the curve end exactly at 65535. Entry 512, for
        // example, is 65535 * (512 / 1023)^2.2, about 14294.
        std::vector<cmsUInt16Number> table(1024);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<cmsUInt16Number>(
                std::lround(65535.0 * std::pow(static_cast<double>(i) / 1023.0, 2.2)));
        }
        cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(
            nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
        cmsToneCurve* curves[3]{curve, curve, curve};
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        return profile;
    };
    for (const char* file :
         {"AdobeRGB1998.icc", "ROMM RGB.icc", "Display P3.icc", "tabulated curves"}) {
        // The last name in the list is no file but selects the profile built above; it also labels
        // failures like the others.
        cmsHPROFILE wide = std::string(file) == "tabulated curves" ? tabulated() : open(file);
        ASSERT_NE(wide, nullptr) << file;
        for (const bool toWorking : {true, false}) {
            cmsHPROFILE from = toWorking ? wide : working;
            cmsHPROFILE to = toWorking ? working : wide;
            const struct {
                int type;
                double tolerance; // of full scale
            } cases[] = {         // Little CMS reads tabulated curves in 16-bit steps: two of them.
                         {CV_8UC3, 1.0 / 255},
                         {CV_16UC3, 2.0 / 65535},
                         {CV_32FC4, 1e-5}};
            for (const auto& c : cases) {
                const cv::Mat source = randomImage(64, 256, c.type);
                cv::Mat converted;
                ASSERT_TRUE(iccTransformParallel(source, from, converted, to));
                cv::Mat expected;
                cv::Mat got;
                // Floats need their own reference: exactBgr clips to [0, 1] and scales integer
                // input, while these sources run from -0.1 to 1.2 and their results may leave that
                // range as well. Alpha is dropped from both sides here.
                if (c.type == CV_32FC4) {
                    // Unbounded, as the float transform is.
                    cv::Mat bgr;
                    cv::cvtColor(source, bgr, cv::COLOR_RGBA2BGR);
                    expected = bgr.clone();
                    cmsHTRANSFORM exact =
                        cmsCreateTransform(from, TYPE_BGR_FLT, to, TYPE_BGR_FLT, INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOOPTIMIZE);
                    cmsDoTransform(exact, bgr.data, expected.data,
                                   static_cast<cmsUInt32Number>(bgr.total()));
                    cmsDeleteTransform(exact);
                    cv::cvtColor(converted, got, cv::COLOR_RGBA2BGR);
                } else {
                    expected = morvanta::test::exactBgr(source, from, to);
                    // Brings codes to the 0 to 1 scale of the reference, so the tolerances above
                    // read as fractions of full scale.
                    converted.convertTo(got, CV_32F, c.type == CV_16UC3 ? 1.0 / 65535 : 1.0 / 255);
                }
                EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), c.tolerance)
                    << file << (toWorking ? " to" : " from") << " the working space, type "
                    << c.type;
            }
        }
        cmsCloseProfile(wide);
    }
    cmsCloseProfile(working);
}

// Grey and CMYK sources become BGR of their depth, as exact as RGB ones.
TEST(IccTransformParallel, GreyAndCmykSourcesBecomeBgr) {
    // Accepts a temporary vector: the handle works on its own copy of the bytes once the call
    // returns.
    const auto open = [](const std::vector<unsigned char>& bytes) {
        return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    };
    cmsHPROFILE grey = open(morvanta::test::greyProfile("Grey 2.2"));
    cmsHPROFILE cmyk = open(morvanta::test::cmykProfile("Press"));
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(cmyk, nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Each tolerance is one step of the depth. The expected type always has three channels,
    // whether the source has one or four.
    const struct {
        int type;
        cmsHPROFILE from;
        int expectedType;
        double tolerance;
    } cases[] = {
        {CV_8UC1, grey, CV_8UC3, 1.0 / 255},
        {CV_16UC1, grey, CV_16UC3, 1.0 / 65535},
        {CV_8UC4, cmyk, CV_8UC3, 1.0 / 255},
        {CV_16UC4, cmyk, CV_16UC3, 1.0 / 65535},
    };
    for (const auto& c : cases) {
        const cv::Mat source = randomImage(40, 50, c.type);
        cv::Mat converted;
        ASSERT_TRUE(iccTransformParallel(source, c.from, converted, srgb)) << c.type;
        ASSERT_EQ(converted.type(), c.expectedType);
        cv::Mat got;
        converted.convertTo(got, CV_32F, converted.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255);
        EXPECT_LE(cv::norm(got, morvanta::test::exactBgr(source, c.from, srgb), cv::NORM_INF),
                  c.tolerance)
            << c.type;
        // Equal grey input should give equal blue and red. One code value is allowed, as each
        // channel is rounded separately.
        if (c.from == grey) {
            std::vector<cv::Mat> planes;
            cv::split(converted, planes);
            EXPECT_LE(cv::norm(planes[0], planes[2], cv::NORM_INF), 1.0) << "not neutral";
        }
    }
    // A grey image with an RGB profile, or CMYK with a grey one, is not converted.
    for (const auto& [type, from] : {std::pair{CV_8UC1, srgb}, std::pair{CV_8UC4, grey}}) {
        cv::Mat converted;
        EXPECT_FALSE(iccTransformParallel(randomImage(4, 4, type), from, converted, cmyk));
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(grey);
}

TEST(IccTransformParallel, FloatAlphaIsTheSourcesAlpha) {
    const Profiles profiles;
    const cv::Mat source = randomImage(40, 9, CV_32FC4);
    // Size and type already match, so the buffer can be kept as it is; any alpha left unwritten
    // would show up as 99.
    cv::Mat destination(40, 9, CV_32FC4, cv::Scalar::all(99.0f)); // reused, not trusted
    ASSERT_TRUE(iccTransformParallel(source, profiles.srgb, destination, profiles.other));
    cv::Mat alphaIn, alphaOut;
    cv::extractChannel(source, alphaIn, 3);
    cv::extractChannel(destination, alphaOut, 3);
    EXPECT_EQ(cv::norm(alphaIn, alphaOut, cv::NORM_INF), 0.0);
}

TEST(IccTransformParallel, EqualHandlesGiveADeepCopy) {
    // With the same handle on both sides, even an empty image and 8-bit RGBA succeed, though both
    // are refused between two different RGB profiles. The shortcut must therefore not be subject
    // to those checks.
    const Profiles profiles;
    // A frame of 32 MB is copied in bands on several cores.
    for (const cv::Mat& source :
         {randomImage(3, 4, CV_8UC4), randomImage(1000, 2000, CV_32FC4), cv::Mat()}) {
        cv::Mat destination;
        EXPECT_TRUE(iccTransformParallel(source, profiles.srgb, destination, profiles.srgb));
        EXPECT_EQ(destination.size(), source.size());
        // Two empty images both have null data, so the test for separate buffers only makes sense
        // when there are pixels.
        if (!source.empty()) {
            EXPECT_NE(destination.data, source.data);
            EXPECT_EQ(cv::norm(destination, source, cv::NORM_INF), 0.0);
        }
    }
}

TEST(IccTransformParallel, RefusesWhatItCannotConvert) {
    const Profiles profiles;
    // The region below shares this image's memory: its rows use 30 bytes but lie 60 apart, so it
    // cannot be read as one run of pixels.
    const cv::Mat wide = randomImage(20, 20, CV_8UC3);
    const struct {
        const char* name;
        cv::Mat source;
        const char* message;
    } cases[] = {
        {"empty", cv::Mat(), "ICC transform (par): Invalid image dimensions"},
        {"zero columns", cv::Mat(5, 0, CV_8UC3), "ICC transform (par): Invalid image dimensions"},
        {"region of interest", wide(cv::Rect(2, 2, 10, 10)),
         "ICC transform (par): Non-contiguous memory"},
        {"8-bit RGBA", randomImage(4, 4, CV_8UC4), "ICC transform (par): Invalid image type"},
        {"float RGB", randomImage(4, 4, CV_32FC3), "ICC transform (par): Invalid image type"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the count of one message tied to a single call.
        LogCapture capture;
        cv::Mat destination;
        EXPECT_FALSE(iccTransformParallel(c.source, profiles.srgb, destination, profiles.other))
            << c.name;
        const std::string log = capture.take();
        EXPECT_EQ(countOf(log, c.message), 1) << c.name << ": " << log;
    }
}

TEST(IccTransformParallel, AFailedTransformGivesNothing) {
    const Profiles profiles;
    const cv::Mat source = randomImage(100, 8, CV_16UC3);
    // Starts out filled, so an empty destination afterwards proves that the failure cleared it and
    // left no stale or partly converted pixels.
    cv::Mat destination = source.clone();
    LogCapture capture;
    EXPECT_FALSE(iccTransformParallel(source, profiles.srgb, destination, profiles.cmyk));
    EXPECT_TRUE(destination.empty());
    const std::string log = capture.take();
    // The failure is reported once for the whole call, however many chunks the 100 rows were split
    // into.
    EXPECT_EQ(countOf(log, "chunk(s) failed — no output produced"), 1) << log;
}

// A colorant that is no colour, as a broken file may embed, is refused in either direction for
// every pixel type: nothing is converted through it, and the log says which primary.
TEST(IccTransformParallel, AProfileWithAPrimaryFarOutsideIsRefused) {
    const Profiles profiles;
    // The CMYK profile has no colorant tags at all, and that must not count as a fault.
    for (cmsHPROFILE sound : {profiles.srgb, profiles.other, profiles.cmyk}) {
        EXPECT_EQ(iccProfileFault(sound), "");
    }
    const struct {
        const char* name;
        cmsTagSignature colorant;
        // A pointer to member lets one loop damage a different component in each case; the rest of
        // the colorant keeps its sound value.
        double cmsCIEXYZ::*component;
        double value;
        const char* fault;
    } cases[] = {
        {"blue X of 9216", cmsSigBlueColorantTag, &cmsCIEXYZ::X, 9216.0,
         "its blue primary lies far outside the colour space"},
        {"red Z of -50", cmsSigRedColorantTag, &cmsCIEXYZ::Z, -50.0,
         "its red primary lies far outside the colour space"},
        {"green Y not a number", cmsSigGreenColorantTag, &cmsCIEXYZ::Y, std::nan(""),
         "its green primary lies far outside the colour space"},
    };
    for (const auto& c : cases) {
        const auto bytes = morvanta::test::rgbProfile("Broken RGB", 2.2);
        cmsHPROFILE broken =
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(broken, nullptr);
        // Copies the value out, since the pointer returned by cmsReadTag belongs to the profile.
        // The change is made on the open handle without saving it, so the NaN survives; the
        // fixed-point numbers of an ICC file could not hold it.
        cmsCIEXYZ xyz = *static_cast<const cmsCIEXYZ*>(cmsReadTag(broken, c.colorant));
        xyz.*c.component = c.value;
        cmsWriteTag(broken, c.colorant, &xyz);
        EXPECT_EQ(iccProfileFault(broken), c.fault) << c.name;
        for (const int type : {CV_8UC3, CV_16UC3, CV_32FC4}) {
            const cv::Mat source = randomImage(40, 24, type);
            // Tries the broken profile as source and as target, with a filled destination that the
            // refusal must empty.
            for (const bool fromBroken : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (fromBroken ? ", from it" : ", to it") +
                             ", type " + std::to_string(type));
                LogCapture capture;
                cv::Mat destination = source.clone();
                EXPECT_FALSE(
                    fromBroken ? iccTransformParallel(source, broken, destination, profiles.srgb)
                               : iccTransformParallel(source, profiles.srgb, destination, broken));
                EXPECT_TRUE(destination.empty());
                const std::string log = capture.take();
                // Expected in every call, so the refusal is logged again even though the same
                // profile was refused just before.
                EXPECT_EQ(countOf(log, std::string("Refused a profile: ") + c.fault), 1) << log;
            }
        }
        cmsCloseProfile(broken);
    }
}

} // namespace
