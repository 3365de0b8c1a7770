/*
 * Checks the bundled ICC files against known colour values, then drives IccProfileManager through
 * loading, embedded-profile registration and display lookup. The two BuiltinIccProfiles tests read
 * the files with Little CMS directly; the others build a manager from hostWith, whose callbacks
 * replace the desktop with fixed screen names and display profiles. Images with embedded profiles
 * are generated into a TempFolder, and LogCapture counts the messages that loading leaves behind.
 * Profiles are compared mostly by handle, so two names count as the same profile only when the
 * manager returns the same cmsHPROFILE.
 */
#include "pipeline/icc_profile_manager.h"

#include "icc_test_support.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvanta::test::countOf;
using morvanta::test::LogCapture;

// The order matters: these names are compared index by index with builtinIccProfiles() and as a
// whole list with profileNames().
const std::vector<std::string> kBuiltinNames{"sRGB IEC61966-2.1", "Adobe RGB (1998)",
                                             "ProPhoto RGB", "Display P3", "Beta RGB"};

// Owns a scratch directory for one test. Declare it before the manager that reads from it, so that
// destruction in reverse order removes the files last.
class TempFolder {
public:
    TempFolder()
        : m_path(fs::temp_directory_path() / ("icc-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would terminate the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Builds a host whose answers never change. By default there is no current screen and no display,
// so displayProfile() has nothing to match and falls back to the working profile.
IccProfileManagerHost hostWith(const fs::path& folder, std::vector<DisplayIccProfile> displays = {},
                               std::string current = "", std::string primary = "Unknown Display") {
    IccProfileManagerHost host;
    host.iccFolder = folder.string();
    // The callbacks capture copies, because the manager may call them after this function's
    // parameters are gone.
    host.currentScreenName = [current] { return current; };
    host.primaryScreenName = [primary] { return primary; };
    host.enumerateDisplays = [displays] { return displays; };
    return host;
}

// A small PNG carrying `profile` as its ICC profile, written by exiftool.
fs::path imageWithProfile(const fs::path& folder, const std::string& name,
                          const std::vector<unsigned char>& profile) {
    const fs::path image = folder / (name + ".png");
    cv::imwrite(image.string(), cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30)));
    // An empty profile leaves the PNG as OpenCV wrote it, which gives the tests an image with no
    // embedded profile.
    if (!profile.empty()) {
        const fs::path icc = folder / (name + ".icc");
        // The exiftool argument with <= reads the tag's value from a file, so the bytes must be on
        // disk before the call.
        morvanta::test::writeBytes(icc, profile);
        EXPECT_TRUE(morvanta::test::exiftoolWrite(
            image, {"-ICC_Profile<=" + QString::fromStdString(icc.string())}));
    }
    return image;
}

using Matrix = std::array<double, 9>;

// Inverts a row-major 3x3 matrix as the adjugate divided by the determinant. There is no check for
// a zero determinant, so the input must be invertible, as a chromatic adaptation matrix is.
Matrix inverted(const double* m) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// Compares chromaticity only; the luminance Y is ignored, because the expected values are plain x,
// y pairs.
double distance(const cmsCIExyY& a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

// Opens each bundled file and checks its description, primaries, white point and red tone curve.
// The rows of cases must stay in the order of builtinIccProfiles(), since both are read with the
// same index.
TEST(BuiltinIccProfiles, DescribedByTheirNamesWithTheirPublishedPrimaries) {
    // The primaries, undone from the D50 adaptation the profile stores them in.
    const struct {
        const char* file;
        double rx, ry, gx, gy, bx, by, wx, wy;
        // The sRGB curve is not a pure power: ((0.5 + 0.055) / 1.055)^2.4 gives 0.214041, while
        // 0.5^2.2 would give about 0.2176, well outside the tolerance used below.
        double gammaAtHalf; // the decoded value of 0.5
    } cases[] = {
        {"sRGB Profile.icc", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, 0.214041},
        {"AdobeRGB1998.icc", 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290,
         std::pow(0.5, 563.0 / 256.0)},
        {"ROMM RGB.icc", 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585,
         std::pow(0.5, 1.8)},
        {"Display P3.icc", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290, 0.214041},
        {"BetaRGB.icc", 0.6888, 0.3112, 0.1986, 0.7551, 0.1265, 0.0352, 0.3457, 0.3585,
         std::pow(0.5, 2.2)},
    };
    const auto table = builtinIccProfiles();
    // Must be fatal: a longer table would index past the end of cases and kBuiltinNames.
    ASSERT_EQ(table.size(), 5u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& c = cases[i];
        ASSERT_EQ(table[i].file, c.file);
        const auto bytes = morvanta::test::readBytes(morvanta::test::installedIccFolder() / c.file);
        cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), bytes.size());
        ASSERT_NE(profile, nullptr) << c.file;
        // Zero-filled and passed as one byte shorter than it is, so the text is terminated even if
        // it fills the space offered.
        char description[512]{};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, 511);
        EXPECT_EQ(std::string(description), kBuiltinNames[i]);

        // The profile stores D50-adapted colorants and the adaptation matrix.
        const auto* chad =
            static_cast<const double*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
        ASSERT_NE(chad, nullptr) << c.file;
        const Matrix inverse = inverted(chad);
        // Multiplies by the inverse adaptation matrix to return from D50 to the profile's own
        // white, then reduces the result to x, y.
        const auto original = [&](const cmsCIEXYZ& adapted) {
            const cmsCIEXYZ back{
                inverse[0] * adapted.X + inverse[1] * adapted.Y + inverse[2] * adapted.Z,
                inverse[3] * adapted.X + inverse[4] * adapted.Y + inverse[5] * adapted.Z,
                inverse[6] * adapted.X + inverse[7] * adapted.Y + inverse[8] * adapted.Z};
            cmsCIExyY xyY;
            cmsXYZ2xyY(&xyY, &back);
            return xyY;
        };
        const auto colorant = [&](cmsTagSignature tag) {
            return original(*static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag)));
        };
        // One s15.16 step is 1/65536, about 0.000015, so this allows roughly 13 steps of
        // accumulated rounding.
        const double tolerance = 2e-4; // the s15.16 numbers the tags hold
        EXPECT_LT(distance(colorant(cmsSigRedColorantTag), c.rx, c.ry), tolerance) << c.file;
        EXPECT_LT(distance(colorant(cmsSigGreenColorantTag), c.gx, c.gy), tolerance) << c.file;
        EXPECT_LT(distance(colorant(cmsSigBlueColorantTag), c.bx, c.by), tolerance) << c.file;
        // D50 sent back through the inverse must land on the original white: 0.3127, 0.3290 for
        // the sRGB row, and D50 itself for the ROMM RGB row, whose white already is 0.3457,
        // 0.3585.
        EXPECT_LT(distance(original(*cmsD50_XYZ()), c.wx, c.wy), tolerance) << c.file;

        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), c.gammaAtHalf, 2e-4) << c.file;
        cmsCloseProfile(profile);
    }
}

// Converts from the bundled profile to the one Little CMS generates; if both describe the same
// space, the numbers come out almost unchanged.
TEST(BuiltinIccProfiles, SrgbMatchesTheColourLibrarysOwn) {
    const auto bytes =
        morvanta::test::readBytes(morvanta::test::installedIccFolder() / "sRGB Profile.icc");
    cmsHPROFILE ours = cmsOpenProfileFromMem(bytes.data(), bytes.size());
    cmsHPROFILE reference = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(ours, TYPE_RGB_16, reference, TYPE_RGB_16,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(transform, nullptr);
    int worst = 0;
    // 257 is one 8-bit step in 16 bits (255 * 257 = 65535), so v visits 256 levels including both
    // ends. Each level is tried as pure red, green, blue and grey.
    for (int v = 0; v < 65536; v += 257) {
        for (const auto& rgb : {std::array<cmsUInt16Number, 3>{cmsUInt16Number(v), 0, 0},
                                std::array<cmsUInt16Number, 3>{0, cmsUInt16Number(v), 0},
                                std::array<cmsUInt16Number, 3>{0, 0, cmsUInt16Number(v)},
                                std::array<cmsUInt16Number, 3>{
                                    cmsUInt16Number(v), cmsUInt16Number(v), cmsUInt16Number(v)}}) {
            std::array<cmsUInt16Number, 3> out{};
            cmsDoTransform(transform, rgb.data(), out.data(), 1);
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(out[c]) - int(rgb[c])));
            }
        }
    }
    // Integer division makes the limit 128, so a 16-bit result still rounds to the 8-bit level it
    // started from.
    EXPECT_LE(worst, 257 / 2) << "more than half an 8-bit step apart";
    cmsDeleteTransform(transform);
    cmsCloseProfile(ours);
    cmsCloseProfile(reference);
}

TEST(IccProfileManager, LoadsTheBuiltinsInTableOrder) {
    // The capture has to exist before the manager, whose constructor does the loading and logging.
    LogCapture capture;
    IccProfileManager manager(hostWith(morvanta::test::installedIccFolder()));
    EXPECT_EQ(manager.profileNames(), kBuiltinNames);
    EXPECT_EQ(manager.workingProfile(), manager.findProfile("sRGB IEC61966-2.1"));
    EXPECT_NE(manager.findProfile("Display P3"), nullptr);
    // Lookup is case-sensitive, and an empty name finds nothing rather than a default.
    EXPECT_EQ(manager.findProfile("srgb iec61966-2.1"), nullptr);
    EXPECT_EQ(manager.findProfile(""), nullptr);
    EXPECT_EQ(countOf(capture.take(), "Loaded bundled ICC profile:"), 5);
}

TEST(IccProfileManager, TheFirstProfileThatLoadedIsTheWorkingOne) {
    TempFolder folder;
    fs::copy_file(morvanta::test::installedIccFolder() / "ROMM RGB.icc",
                  folder.path() / "ROMM RGB.icc");
    // Seven bytes that are not a profile: the file opens but fails to parse, which is logged
    // differently from a missing file.
    morvanta::test::writeBytes(folder.path() / "BetaRGB.icc", {'n', 'o', 't', ' ', 'i', 'c', 'c'});
    LogCapture capture;
    IccProfileManager manager(hostWith(folder.path()));
    const std::string log = capture.take();
    EXPECT_EQ(manager.profileNames(), std::vector<std::string>{"ProPhoto RGB"});
    EXPECT_EQ(manager.workingProfile(), manager.findProfile("ProPhoto RGB"));
    // The default entry describes the table and stays sRGB, even when that file did not load and
    // another profile is the working one.
    EXPECT_EQ(IccProfileManager::defaultProfileEntry().name, "sRGB IEC61966-2.1");
    EXPECT_EQ(IccProfileManager::defaultProfileEntry().file, "sRGB Profile.icc");
    // Of the five built-ins, one loads and one fails to parse, which leaves sRGB, Adobe RGB and
    // Display P3 as the three that cannot be opened.
    EXPECT_EQ(countOf(log, "Cannot open ICC profile:"), 3) << log;
    EXPECT_EQ(countOf(log, "Failed to parse ICC profile from memory, size: 7"), 1) << log;
}

// With an empty folder no name is listed, yet workingProfile() must still return a usable RGB
// handle, and displayProfile() must fall back to that same handle.
TEST(IccProfileManager, WithoutAnyBuiltinTheWorkingSpaceIsStillSrgb) {
    TempFolder folder;
    IccProfileManager manager(hostWith(folder.path()));
    EXPECT_TRUE(manager.profileNames().empty());
    ASSERT_NE(manager.workingProfile(), nullptr);
    EXPECT_EQ(cmsGetColorSpace(manager.workingProfile()), cmsSigRgbData);
    EXPECT_EQ(manager.displayProfile(), manager.workingProfile());
}

// A new description is registered as it is, the same description with other content gets a
// numbered suffix, and known content gets its earlier name back. A built-in's description is the
// exception: it resolves to the built-in even though the content differs.
TEST(IccProfileManager, EmbeddedProfilesAreRegisteredByDescriptionAndContent) {
    TempFolder folder;
    IccProfileManager manager(hostWith(morvanta::test::installedIccFolder()));
    const auto camera = morvanta::test::rgbProfile("Camera RGB", 2.0);
    const auto otherCamera = morvanta::test::rgbProfile("Camera RGB", 2.4);
    // Another sRGB under the built-in's description.
    const auto srgb = morvanta::test::rgbProfile("sRGB IEC61966-2.1", 2.2);

    const auto first = imageWithProfile(folder.path(), "first", camera);
    const auto second = imageWithProfile(folder.path(), "second", otherCamera);
    const auto again = imageWithProfile(folder.path(), "again", camera);
    const auto srgbImage = imageWithProfile(folder.path(), "srgb", srgb);
    const auto plain = imageWithProfile(folder.path(), "plain", {});

    LogCapture capture;
    EXPECT_EQ(manager.embeddedProfileName(srgbImage.string(), true), "sRGB IEC61966-2.1");
    EXPECT_EQ(manager.profileNames(), kBuiltinNames);
    EXPECT_EQ(manager.findProfile("sRGB IEC61966-2.1"), manager.workingProfile());

    EXPECT_EQ(manager.embeddedProfileName(first.string(), true), "Camera RGB");
    EXPECT_EQ(manager.embeddedProfileName(second.string(), true), "Camera RGB (2)");
    EXPECT_EQ(manager.embeddedProfileName(again.string(), true), "Camera RGB");
    EXPECT_EQ(manager.embeddedProfileName(plain.string(), true), "");
    EXPECT_EQ(manager.embeddedProfileName((folder.path() / "missing.png").string(), true), "");

    // Embedded profiles are listed ahead of the built-ins.
    std::vector<std::string> expected{"Camera RGB", "Camera RGB (2)"};
    expected.insert(expected.end(), kBuiltinNames.begin(), kBuiltinNames.end());
    EXPECT_EQ(manager.profileNames(), expected);

    // Each name converts with the profile of its own image.
    cmsHPROFILE a = manager.findProfile("Camera RGB");
    cmsHPROFILE b = manager.findProfile("Camera RGB (2)");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto curveAt = [](cmsHPROFILE profile) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        return cmsEvalToneCurveFloat(curve, 0.5f);
    };
    // The two curves give 0.25 and about 0.189 at one half, so the tolerance would expose swapped
    // handles.
    EXPECT_NEAR(curveAt(a), std::pow(0.5, 2.0), 1e-3);
    EXPECT_NEAR(curveAt(b), std::pow(0.5, 2.4), 1e-3);

    const std::string log = capture.take();
    EXPECT_EQ(countOf(log, "*ERROR*"), 1) << log; // the missing file only
    // Four images carry a profile: srgb, first, second and again. The plain one yields an empty
    // name without an error.
    EXPECT_EQ(countOf(log, "Parsed temporary ICC Profile from image:"), 4) << log;
}

// With false as the second argument the description is still returned, but neither the list nor
// the lookup learns of the profile.
TEST(IccProfileManager, UnregisteredProfilesAreNotKept) {
    TempFolder folder;
    IccProfileManager manager(hostWith(morvanta::test::installedIccFolder()));
    const auto image =
        imageWithProfile(folder.path(), "camera", morvanta::test::rgbProfile("Camera RGB", 2.0));
    EXPECT_EQ(manager.embeddedProfileName(image.string(), false), "Camera RGB");
    EXPECT_EQ(manager.findProfile("Camera RGB"), nullptr);
    EXPECT_EQ(manager.profileNames(), kBuiltinNames);
}

// A screen matches when its name is contained in a display's name, not the other way round. The
// current screen is tried before the primary: in the first row "27 Pro" selects display 0 although
// the primary would select display 1.
TEST(IccProfileManager, DisplayProfileFollowsTheScreenName) {
    const auto studio = morvanta::test::rgbProfile("Studio", 2.2);
    const auto office = morvanta::test::rgbProfile("Office", 2.4);
    const std::vector<DisplayIccProfile> two{{"Studio 27 Pro", studio}, {"Office 24", office}};
    const struct {
        const char* name;
        std::vector<DisplayIccProfile> displays;
        std::string current;
        std::string primary;
        int expected; // index into displays; -1 the working profile
    } cases[] = {
        {"screen name inside the display name", two, "27 Pro", "Office 24", 0},
        {"longer screen name, then the primary", two, "Studio 27 Pro (2)", "Office", 1},
        {"no window, the primary screen", two, "", "Office 24", 1},
        {"nothing empty matches, the first display", two, "", "", 0},
        {"no screen matches", two, "Beamer", "Unknown Display", -1},
        {"no displays at all", {}, "27 Pro", "Studio 27 Pro", -1},
    };
    for (const auto& c : cases) {
        IccProfileManager manager(
            hostWith(morvanta::test::installedIccFolder(), c.displays, c.current, c.primary));
        // The index is used only when it is not negative, so the row without displays never
        // reaches into its empty vector.
        cmsHPROFILE expected = c.expected < 0
                                   ? manager.workingProfile()
                                   : manager.displayProfileFor(c.displays[c.expected].name);
        ASSERT_NE(expected, nullptr) << c.name;
        EXPECT_EQ(manager.displayProfile(), expected) << c.name;
    }
}

// Three bytes cannot be parsed, so Left has no handle, but the failure must not stop the displays
// after it from loading.
TEST(IccProfileManager, ABrokenDisplayProfileIsLeftOut) {
    const std::vector<DisplayIccProfile> displays{{"Left", {1, 2, 3}},
                                                  {"Right", morvanta::test::rgbProfile("R", 2.2)}};
    LogCapture capture;
    IccProfileManager manager(hostWith(morvanta::test::installedIccFolder(), displays));
    const std::string log = capture.take();
    EXPECT_EQ(manager.displayProfileFor("Left"), nullptr);
    EXPECT_NE(manager.displayProfileFor("Right"), nullptr);
    EXPECT_EQ(countOf(log, "Failed to parse display ICC profile from memory, mem size: 3 Left"), 1)
        << log;
    EXPECT_EQ(countOf(log, "Loaded display ICC profile: Right"), 1) << log;
}

// Every render asks for the display profile; a desktop without one is not asked again for it.
TEST(IccProfileManager, WithoutDisplaysTheSystemIsAskedOnlyAtStartAndAtAReload) {
    // Declared before the manager because the callback refers to it and must not outlive it.
    std::atomic<int> asked{0};
    IccProfileManagerHost host = hostWith(morvanta::test::installedIccFolder());
    host.enumerateDisplays = [&asked] {
        ++asked;
        return std::vector<DisplayIccProfile>{};
    };
    IccProfileManager manager(host);
    // The constructor has already enumerated once; the two displayProfile() calls below must leave
    // the count unchanged although they find no display.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(manager.displayProfile(), manager.workingProfile());
    EXPECT_EQ(manager.displayProfile(), manager.workingProfile());
    EXPECT_EQ(asked, 1);
    manager.reloadDisplayProfiles();
    EXPECT_EQ(asked, 2);
}

// A render thread converting through the display profile while the GUI thread rebuilds the
// display list: the handle it holds must stay open (AddressSanitizer sees a closed one).
TEST(IccProfileManager, ReloadNeverClosesAHandleInUse) {
    std::atomic<int> generation{0};
    const std::vector<std::vector<unsigned char>> contents{morvanta::test::rgbProfile("A", 2.2),
                                                           morvanta::test::rgbProfile("B", 1.8)};
    IccProfileManagerHost host = hostWith(morvanta::test::installedIccFolder(), {}, "Main");
    host.enumerateDisplays = [&] {
        // Alternates the profile behind one display name: even counts deliver A, odd counts B, so
        // successive reloads really swap the content.
        return std::vector<DisplayIccProfile>{{"Main", contents[generation++ % 2]}};
    };
    IccProfileManager manager(host);
    // The constructor consumed count 0, so this is the handle for A.
    cmsHPROFILE first = manager.displayProfile();

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread render([&] {
        while (!stop) {
            cmsHTRANSFORM transform =
                cmsCreateTransform(manager.workingProfile(), TYPE_RGB_8, manager.displayProfile(),
                                   TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            // Failures are counted and checked after the join, so the loop keeps running against
            // the reloads.
            if (!transform) {
                ++failures;
                continue;
            }
            std::array<unsigned char, 3> pixel{200, 100, 50};
            cmsDoTransform(transform, pixel.data(), pixel.data(), 1);
            cmsDeleteTransform(transform);
        }
    });
    for (int i = 0; i < 50; ++i) {
        manager.reloadDisplayProfiles();
    }
    // Must come before the join, since the render loop ends only on this flag.
    stop = true;
    render.join();
    EXPECT_EQ(failures, 0);
    // The same content comes back as the same handle, so rebuilding opens nothing new.
    while (generation % 2 != 0) {
        // An even count means the next enumeration delivers A. If only the constructor and the
        // reloads ask, the count is 51 after the loop above; one reload here takes B and makes it
        // 52, and the reload after this loop brings A back.
        manager.reloadDisplayProfiles();
    }
    manager.reloadDisplayProfiles();
    EXPECT_EQ(manager.displayProfile(), first);
}

} // namespace
