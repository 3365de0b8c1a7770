// Writes the editor's five built-in RGB ICC profiles from their published primaries, white points
// and tone curves. Each profile's description is the name the editor lists it under, so an image
// that embeds one of these is matched to the built-in entry. The creation date is fixed and the
// profile id computed, so the bytes are the same on every build.
//
// Usage: icc_profiles <output folder>
#include <lcms2.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Chromaticity {
    double x;
    double y;
};

// The decoding curve, Y = (a X + b)^g for X >= d, Y = c X below (lcms parametric type 4); a pure
// gamma has c = d = 0.
struct ToneCurve {
    double g, a, b, c, d;
};

struct ProfileDefinition {
    const char* file;
    const char* description;
    Chromaticity white;
    Chromaticity red, green, blue;
    ToneCurve curve;
};

constexpr Chromaticity kD65{0.3127, 0.3290};
constexpr Chromaticity kD50{0.3457, 0.3585};

// IEC 61966-2-1 decoding: linear below 0.04045, else ((V + 0.055) / 1.055)^2.4.
constexpr ToneCurve kSrgbCurve{2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
// ROMM RGB (ISO 22028-2): gamma 1.8 with a linear segment of slope 16 below 1/32.
constexpr ToneCurve kRommCurve{1.8, 1.0, 0.0, 1.0 / 16.0, 1.0 / 32.0};

constexpr ToneCurve gamma(double g) {
    return {g, 1.0, 0.0, 0.0, 0.0};
}

const std::array<ProfileDefinition, 5> kProfiles{{
    {"sRGB Profile.icc",
     "sRGB IEC61966-2.1",
     kD65,
     {0.64, 0.33},
     {0.30, 0.60},
     {0.15, 0.06},
     kSrgbCurve},
    // Adobe RGB (1998) states its gamma as 563/256.
    {"AdobeRGB1998.icc",
     "Adobe RGB (1998)",
     kD65,
     {0.64, 0.33},
     {0.21, 0.71},
     {0.15, 0.06},
     gamma(563.0 / 256.0)},
    {"ROMM RGB.icc",
     "ProPhoto RGB",
     kD50,
     {0.7347, 0.2653},
     {0.1596, 0.8404},
     {0.0366, 0.0001},
     kRommCurve},
    {"Display P3.icc",
     "Display P3",
     kD65,
     {0.680, 0.320},
     {0.265, 0.690},
     {0.150, 0.060},
     kSrgbCurve},
    {"BetaRGB.icc",
     "Beta RGB",
     kD50,
     {0.6888, 0.3112},
     {0.1986, 0.7551},
     {0.1265, 0.0352},
     gamma(2.2)},
}};

bool setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// The header's creation date sits at bytes 24..35 as six big-endian 16-bit numbers.
void fixCreationDate(std::vector<unsigned char>& bytes) {
    constexpr std::array<unsigned, 6> kDate{2024, 1, 1, 0, 0, 0};
    for (std::size_t i = 0; i < kDate.size(); ++i) {
        bytes[24 + 2 * i] = static_cast<unsigned char>(kDate[i] >> 8);
        bytes[25 + 2 * i] = static_cast<unsigned char>(kDate[i] & 0xff);
    }
}

std::vector<unsigned char> saveToMemory(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < 128) {
        return {};
    }
    std::vector<unsigned char> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

std::vector<unsigned char> buildProfile(const ProfileDefinition& definition) {
    const cmsCIExyY white{definition.white.x, definition.white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{{definition.red.x, definition.red.y, 1.0},
                                    {definition.green.x, definition.green.y, 1.0},
                                    {definition.blue.x, definition.blue.y, 1.0}};
    const ToneCurve& c = definition.curve;
    const cmsFloat64Number parameters[5]{c.g, c.a, c.b, c.c, c.d};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    if (!curve) {
        return {};
    }
    cmsToneCurve* curves[3]{curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile) {
        return {};
    }
    std::vector<unsigned char> bytes;
    if (setText(profile, cmsSigProfileDescriptionTag, definition.description) &&
        setText(profile, cmsSigCopyrightTag, "No copyright, use freely")) {
        bytes = saveToMemory(profile);
    }
    cmsCloseProfile(profile);
    if (bytes.empty()) {
        return {};
    }

    // lcms keeps a date read from the header, so a reopened profile saves with the fixed one.
    fixCreationDate(bytes);
    cmsHPROFILE dated =
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!dated) {
        return {};
    }
    bytes = cmsMD5computeID(dated) ? saveToMemory(dated) : std::vector<unsigned char>{};
    cmsCloseProfile(dated);
    return bytes;
}

// Writes only when the content changed, so dependants are not rebuilt for nothing.
bool writeIfChanged(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    {
        std::ifstream existing(path, std::ios::binary);
        if (existing) {
            const std::vector<unsigned char> old{std::istreambuf_iterator<char>(existing), {}};
            if (old == bytes) {
                return true;
            }
        }
    }
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icc_profiles <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const ProfileDefinition& definition : kProfiles) {
        const std::vector<unsigned char> bytes = buildProfile(definition);
        if (bytes.empty() || !writeIfChanged(folder / definition.file, bytes)) {
            std::fprintf(stderr, "icc_profiles: could not write %s\n", definition.file);
            return 1;
        }
    }
    return 0;
}
