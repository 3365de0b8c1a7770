// Builds a small demo data root, so the editor can be tried without the profile service:
// <root>/morvanta/<container id>/ with the film and print profile databases and one LUT package
// per profile. The looks are plain synthetic curves (a warm soft negative, a contrasty saturated
// slide, a black-and-white, a warm paper); every caption says it is a demo look. A film's under-
// and over-exposed LUTs take the look a stop thinner and a stop denser, so push and pull show.
// The first film carries the editor's default film id, so a new edit starts on it. Deterministic.
//
// demo_profiles <data root>
#include "core/states/profile_catalog.h"
#include "gpu/kernels/profile_key.h"
#include "platform/data_paths.h"
#include "platform/film_profile_record.h"
#include "platform/profile_storage.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::tools::Lut3d;
using Rgb = std::array<float, 3>;
using Look = std::function<Rgb(const Rgb&)>;

constexpr std::size_t kLutSize = 16;
// A fixed time keeps the databases the same from build to build.
constexpr std::int64_t kTime = 1767225600;

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Smooth contrast around mid grey; amount 0 is the identity.
float contrast(float v, float amount) {
    const float s = v * v * (3.0f - 2.0f * v);
    return clamp01(v + amount * (s - v));
}

float luma(const Rgb& c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

Rgb warmNegative(const Rgb& c) {
    return {clamp01(std::pow(c[0], 0.9f) * 1.03f), clamp01(std::pow(c[1], 0.95f)),
            clamp01(std::pow(c[2], 1.08f) * 0.94f)};
}

Rgb saturatedSlide(const Rgb& c) {
    const float y = luma(c);
    Rgb out;
    for (int i = 0; i < 3; ++i) {
        out[i] = contrast(clamp01(y + 1.4f * (c[i] - y)), 0.8f);
    }
    return out;
}

Rgb blackAndWhite(const Rgb& c) {
    const float y = contrast(luma(c), 0.6f);
    return {y, y, y};
}

Rgb warmPaper(const Rgb& c) {
    return {contrast(clamp01(c[0] * 1.02f), 0.3f), contrast(c[1], 0.3f),
            contrast(clamp01(c[2] * 0.96f), 0.3f)};
}

// A stop less (negative) or more light on film, in a gamma-2.2 encoding: the shadows move most and
// white stays white, as a negative's shoulder keeps the highlights from clipping.
Rgb exposed(const Rgb& c, float stops) {
    if (stops == 0.0f) {
        return c; // the normal LUT stays the look itself, bit for bit
    }
    const float gain = std::exp2(stops);
    Rgb out;
    for (int i = 0; i < 3; ++i) {
        const float linear = std::pow(clamp01(c[i]), 2.2f);
        out[i] = std::pow(gain * linear / (1.0f + (gain - 1.0f) * linear), 1.0f / 2.2f);
    }
    return out;
}

struct DemoProfile {
    std::string id;
    std::string caption;
    std::string tags;
    Look look;
};

void writeProfiles(const fs::path& container, const std::string& kind,
                   morvanta::platform::ProfileStorage& storage,
                   const std::vector<DemoProfile>& profiles) {
    const fs::path folder = container / "LUTs" / kind;
    fs::create_directories(folder);
    for (const DemoProfile& profile : profiles) {
        const auto atStops = [&](float stops) {
            return morvanta::tools::encode_square_lut(morvanta::tools::sampled_lut(
                kLutSize, [&](const Rgb& c) { return profile.look(exposed(c, stops)); }));
        };
        const std::string file = profile.id + ".mlut";
        morvanta::tools::write_package((folder / file).string(), morvanta::tools::PackageKind::film,
                                       {{"nsid", profile.id}, {"nscaption", profile.caption}},
                                       {atStops(-1.0f), atStops(0.0f), atStops(1.0f)},
                                       morvanta::profile_key());
        morvanta::platform::FilmProfileRecord record;
        record.id = profile.id;
        record.caption = profile.caption;
        record.description = "A synthetic demo look, not a film stock.";
        record.tags = profile.tags;
        record.revision = 1;
        record.local_path = "\\LUTs\\" + kind + "\\" + file;
        record.author = "MorvantaDesk demo";
        record.maintainer = "MorvantaDesk demo";
        record.url = "https://profiles.invalid/demo/" + profile.id;
        record.file_size = fs::file_size(folder / file);
        record.datetime = kTime;
        record.updated_at = kTime;
        record.is_published = true;
        if (const auto error = storage.update(record, true); error.code) {
            throw std::runtime_error("cannot store " + profile.id + ": " + error.message());
        }
    }
    storage.sync();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_profiles <data root>\n");
        return 2;
    }
    try {
        const fs::path container =
            fs::path(argv[1]) / "morvanta" / morvanta::platform::userContainerId;
        // A rebuild starts afresh: no row of an earlier build stays.
        fs::remove_all(container);
        fs::create_directories(container);
        const std::vector<DemoProfile> films = {
            {std::string(morvanta::states::kDefaultFilmProfileId),
             "Demo Color Negative (demo look)", "negative", warmNegative},
            {"morvanta-demo-slide", "Demo Slide (demo look)", "slide", saturatedSlide},
            {"morvanta-demo-bw", "Demo Black & White (demo look)", "bw", blackAndWhite},
        };
        const std::vector<DemoProfile> prints = {
            {"morvanta-demo-warm-paper", "Demo Warm Paper (demo look)", "paper", warmPaper},
        };
        morvanta::platform::film::ProfileStorage filmStorage(container.string(), false);
        writeProfiles(container, "film", filmStorage, films);
        morvanta::platform::print::ProfileStorage printStorage(container.string(), false);
        writeProfiles(container, "print", printStorage, prints);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_profiles: %s\n", e.what());
        return 1;
    }
    return 0;
}
