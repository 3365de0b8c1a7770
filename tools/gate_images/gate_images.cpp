// Draws the film gate and perforation pictures (one PNG per variant) and writes them as one
// binary file, with a C++ source that assembles that file into the program with .incbin and
// lists each set's files. Deterministic: every detail of a variant comes from a hash of its
// set and index, never from the clock or the thread that draws it. Sets that repeat an earlier
// one (the 16mm strips, the Standard 16mm and Super 35mm gate shapes) are stored once. A file
// whose content is unchanged is kept, so nothing that depends on it rebuilds.
//
// Gates: opaque black with a transparent window, a rounded rectangle whose first and last
// transparent column and row lie in the preset's ranges and whose corner radius belongs to the
// shape (Sharp, Normal, Rounded); a smooth band of partial alpha lies outside it. OFF: fully
// transparent. Strips: transparent, with soft-edged holes (black for the Negative family,
// white for the Positive one) at fixed rows, an orange halo around each hole and, on Super 8,
// a faint blue band beside it.
//
// Usage: gate_images <images.bin> <images.cpp>
#include "core/states/hash.h"
#include "tools/generated_file.h"
#include "tools/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Range {
    int first, last;
};

struct Hole {
    int top, bottom;
};

struct Strip {
    int width, height;
    int left, right; // hole columns
    std::vector<Hole> holes;
    float halo_alpha;
    float halo_width;
    float corner;
    bool blue_band;
};

struct Preset {
    const char* id;
    int width, height;
    // Ranges of the first and last transparent column and row of the window.
    Range first_column, last_column, first_row, last_row;
    float band;
    int strip;
    // Index of the preset whose gate shapes this one shares, or -1.
    int gates_of;
    // Index of the preset whose strips this one shares, or -1.
    int strips_of;
};

// Hole rows are those of the opaque hole at the strip's middle column; the 16mm half holes run
// past the frame edges.
const std::vector<Strip>& strips() {
    static const std::vector<Strip> all = {
        {1077, 2254, 275, 846, {{783, 1508}}, 170.0f, 60.0f, 28.0f, true},
        {663, 2254, 100, 562, {{-260, 191}, {2081, 2520}}, 80.0f, 50.0f, 24.0f, false},
        {791,
         2254,
         227,
         558,
         {{174, 394}, {736, 956}, {1295, 1513}, {1856, 2074}},
         80.0f,
         40.0f,
         20.0f,
         false},
        {790, 1654, 227, 558, {{154, 373}, {715, 933}, {1274, 1492}}, 80.0f, 40.0f, 20.0f, false},
        {790,
         2808,
         227,
         559,
         {{175, 395}, {736, 955}, {1297, 1515}, {1856, 2074}, {2417, 2635}},
         80.0f,
         40.0f,
         20.0f,
         false},
    };
    return all;
}

const Preset kPresets[] = {
    {"film_gates_super_8mm_133",
     4096,
     2254,
     {772, 774},
     {3635, 3636},
     {50, 53},
     {2199, 2201},
     7.0f,
     0,
     -1,
     -1},
    {"film_gates_standard_16mm_137",
     4096,
     2254,
     {621, 625},
     {3485, 3489},
     {50, 53},
     {2202, 2204},
     7.0f,
     1,
     -1,
     -1},
    {"film_gates_super_16mm_166",
     4420,
     2254,
     {583, 588},
     {4257, 4262},
     {49, 53},
     {2201, 2204},
     7.0f,
     1,
     -1,
     1},
    {"film_gates_ultra_16mm_185",
     4096,
     2254,
     {378, 384},
     {3727, 3733},
     {201, 205},
     {2050, 2053},
     7.0f,
     1,
     -1,
     1},
    {"film_gates_academy_super_35mm_137",
     4096,
     2254,
     {621, 625},
     {3485, 3489},
     {50, 53},
     {2202, 2204},
     7.0f,
     2,
     1,
     -1},
    {"film_gates_widescreen_35mm_185",
     4096,
     1654,
     {620, 625},
     {3470, 3489},
     {35, 42},
     {1613, 1618},
     7.0f,
     3,
     -1,
     -1},
    {"film_gates_ultra_panavision_65mm_276",
     8400,
     2808,
     {600, 607},
     {7787, 7792},
     {54, 60},
     {2750, 2757},
     20.0f,
     4,
     -1,
     -1},
};
constexpr int kPresetCount = 7;
constexpr int kRoles = 6;
constexpr int kVariants = 10;
const char* const kRoleNames[kRoles] = {"neat_normal", "neat_sharp", "neat_rounded",
                                        "empty",       "negative",   "positive"};
// Corner radii of the shapes in pixels of a 4096-wide picture: Normal, Sharp, Rounded.
constexpr Range kCorners[3] = {{45, 95}, {12, 36}, {160, 340}};

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A value of the variant's own sequence, stable across runs and machines.
class Detail {
public:
    Detail(int preset, int role, int variant)
        : m_state(mix((static_cast<std::uint64_t>(preset) << 16) ^
                      (static_cast<std::uint64_t>(role) << 8) ^
                      static_cast<std::uint64_t>(variant))) {}
    int pick(Range r) { return r.first + static_cast<int>(next() % (r.last - r.first + 1)); }
    float between(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() >> 40) / static_cast<float>(1 << 24);
    }

private:
    std::uint64_t next() { return m_state = mix(m_state); }
    std::uint64_t m_state;
};

float smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

// Signed distance of a pixel centre from a rounded rectangle spanning the pixel centres
// [x0, x1] x [y0, y1]: 0 or below on and inside it.
struct RoundedBox {
    float cx, cy, hx, hy, r;
    RoundedBox(float x0, float y0, float x1, float y1, float radius)
        : cx((x0 + x1) * 0.5f)
        , cy((y0 + y1) * 0.5f)
        , hx((x1 - x0) * 0.5f)
        , hy((y1 - y0) * 0.5f)
        , r(std::min({radius, (x1 - x0) * 0.5f, (y1 - y0) * 0.5f})) {}
    float distance(float x, float y) const {
        const float qx = std::abs(x - cx) - (hx - r);
        const float qy = std::abs(y - cy) - (hy - r);
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
    }
};

class GatePicture : public morvanta::tools::Picture {
public:
    GatePicture(const Preset& preset, int shape, int variant)
        : m_preset(preset)
        , m_box(0, 0, 1, 1, 0) {
        Detail detail(static_cast<int>(&preset - kPresets), shape, variant);
        m_x0 = detail.pick(preset.first_column);
        m_x1 = detail.pick(preset.last_column);
        m_y0 = detail.pick(preset.first_row);
        m_y1 = detail.pick(preset.last_row);
        const float scale = static_cast<float>(preset.width) / 4096.0f;
        const float radius = static_cast<float>(detail.pick(kCorners[shape])) * scale;
        m_band = preset.band * detail.between(0.85f, 1.15f);
        m_box = RoundedBox(static_cast<float>(m_x0), static_cast<float>(m_y0),
                           static_cast<float>(m_x1), static_cast<float>(m_y1), radius);
    }
    int width() const override { return m_preset.width; }
    int height() const override { return m_preset.height; }
    void row(int y, std::uint8_t* rgba) override {
        const int w = m_preset.width;
        const int reach = static_cast<int>(std::ceil(m_band)) + 1;
        // Between the corners every row is the same.
        const bool middle = y > m_y0 + m_box.r + 1 && y < m_y1 - m_box.r - 1;
        if (middle && !m_middle.empty()) {
            std::memcpy(rgba, m_middle.data(), m_middle.size());
            return;
        }
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba + 4 * x;
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
        if (y >= m_y0 - reach && y <= m_y1 + reach) {
            const int from = std::max(0, m_x0 - reach), to = std::min(w - 1, m_x1 + reach);
            for (int x = from; x <= to; ++x) {
                const float d = m_box.distance(static_cast<float>(x), static_cast<float>(y));
                rgba[4 * x + 3] = d <= 0.0f ? 0 : to_byte(255.0f * smooth(d / m_band));
            }
        }
        if (middle) {
            m_middle.assign(rgba, rgba + 4 * static_cast<std::size_t>(w));
        }
    }

private:
    const Preset& m_preset;
    RoundedBox m_box;
    int m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    float m_band = 1.0f;
    std::vector<std::uint8_t> m_middle;
};

class EmptyPicture : public morvanta::tools::Picture {
public:
    EmptyPicture(int width, int height)
        : m_width(width)
        , m_height(height) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void row(int, std::uint8_t* rgba) override {
        std::memset(rgba, 0, 4 * static_cast<std::size_t>(m_width));
    }

private:
    int m_width, m_height;
};

class StripPicture : public morvanta::tools::Picture {
public:
    StripPicture(const Strip& strip, int strip_index, bool positive, int variant)
        : m_strip(strip)
        , m_hole(positive ? 255.0f : 0.0f) {
        // Both families of a strip share every detail but the hole's colour.
        Detail detail(100 + strip_index, 0, variant);
        m_halo_alpha = strip.halo_alpha * detail.between(0.92f, 1.08f);
        m_halo_width = strip.halo_width * detail.between(0.9f, 1.1f);
        m_edge = detail.between(1.8f, 3.0f);
        const float corner = strip.corner * detail.between(0.8f, 1.2f);
        for (const Hole& hole : strip.holes) {
            m_boxes.emplace_back(static_cast<float>(strip.left), static_cast<float>(hole.top),
                                 static_cast<float>(strip.right), static_cast<float>(hole.bottom),
                                 corner);
        }
        m_blue_offset = detail.between(4.0f, 9.0f);
    }
    int width() const override { return m_strip.width; }
    int height() const override { return m_strip.height; }
    void row(int y, std::uint8_t* rgba) override {
        const float fy = static_cast<float>(y);
        for (int x = 0; x < m_strip.width; ++x) {
            const float fx = static_cast<float>(x);
            float d = std::numeric_limits<float>::max();
            for (const RoundedBox& box : m_boxes) {
                d = std::min(d, box.distance(fx, fy));
            }
            // Layers from the bottom: blue band, halo, hole.
            float r = 0, g = 0, b = 0, a = 0;
            const auto over = [&](float cr, float cg, float cb, float ca) {
                const float out = ca + a * (1.0f - ca);
                if (out > 0.0f) {
                    r = (cr * ca + r * a * (1.0f - ca)) / out;
                    g = (cg * ca + g * a * (1.0f - ca)) / out;
                    b = (cb * ca + b * a * (1.0f - ca)) / out;
                }
                a = out;
            };
            if (m_strip.blue_band && d > 0.0f) {
                const float band = fx - static_cast<float>(m_strip.right) - m_blue_offset;
                if (band > 0.0f && band < 24.0f && d < 40.0f) {
                    over(11, 160, 255, (39.0f / 255.0f) * (1.0f - std::abs(band - 12.0f) / 12.0f));
                }
            }
            if (d > 0.0f && d < m_halo_width) {
                const float t = 1.0f - d / m_halo_width;
                over(255, 141, 80, m_halo_alpha / 255.0f * t * t);
            }
            if (d <= 0.0f) {
                over(m_hole, m_hole, m_hole, 1.0f);
            } else if (d < m_edge) {
                over(m_hole, m_hole, m_hole, 1.0f - smooth(d / m_edge));
            }
            std::uint8_t* p = rgba + 4 * x;
            const bool clear = to_byte(a * 255.0f) == 0;
            p[0] = clear ? 0 : to_byte(r);
            p[1] = clear ? 0 : to_byte(g);
            p[2] = clear ? 0 : to_byte(b);
            p[3] = to_byte(a * 255.0f);
        }
    }

private:
    const Strip& m_strip;
    float m_hole;
    float m_halo_alpha = 0, m_halo_width = 1, m_edge = 1, m_blue_offset = 0;
    std::vector<RoundedBox> m_boxes;
};

struct Job {
    int preset;
    int role;
    int variant;
};

struct SetRef {
    std::size_t first_file;
    std::size_t count;
};

std::string draw(const Job& job) {
    const Preset& preset = kPresets[job.preset];
    const std::string title =
        std::string(preset.id) + " " + kRoleNames[job.role] + " " + std::to_string(job.variant);
    if (job.role < 3) {
        GatePicture picture(preset, job.role, job.variant);
        return morvanta::tools::encode_png(picture, title);
    }
    if (job.role == 3) {
        EmptyPicture picture(preset.width, preset.height);
        return morvanta::tools::encode_png(picture, title);
    }
    StripPicture picture(strips()[preset.strip], preset.strip, job.role == 5, job.variant);
    return morvanta::tools::encode_png(picture, title);
}

std::string make_source(const std::string& images_path, const std::vector<std::size_t>& offsets,
                        const std::vector<std::size_t>& lengths, const std::vector<SetRef>& sets,
                        std::uint64_t hash) {
    const std::string file = "\\\"" + images_path + "\\\"";
    std::ostringstream s;
    s << "// Generated by tools/gate_images; do not edit.\n"
      << "// Image data FNV-1a-64: " << morvanta::hash_to_hex(hash, true) << "\n"
      << "#include \"film/resources/gate_image_data.h\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl morvanta_gate_images\\n\"\n"
      << "        \".hidden morvanta_gate_images\\n\"\n"
      << "        \"morvanta_gate_images:\\n\"\n"
      << "        \".incbin " << file << "\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" {\n"
      << "extern const std::uint8_t morvanta_gate_images[];\n"
      << "}\n\n"
      << "namespace morvanta::impl {\n\n"
      << "namespace {\n\n"
      << "constexpr GateImageFile kFiles[] = {\n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        s << "    {" << offsets[i] << "u, " << lengths[i] << "u},\n";
    }
    s << "};\n\n"
      << "constexpr GateImageSetFiles kSets[] = {\n";
    for (const SetRef& set : sets) {
        s << "    {" << set.first_file << "u, " << set.count << "u},\n";
    }
    s << "};\n\n"
      << "} // namespace\n\n"
      << "std::span<const std::uint8_t> gate_image_bytes() {\n"
      << "    return {morvanta_gate_images, "
      << (offsets.empty() ? 0 : offsets.back() + lengths.back()) << "u};\n"
      << "}\n\n"
      << "std::span<const GateImageFile> gate_image_files() {\n"
      << "    return kFiles;\n"
      << "}\n\n"
      << "std::span<const GateImageSetFiles> gate_image_set_files() {\n"
      << "    return kSets;\n"
      << "}\n\n"
      << "} // namespace morvanta::impl\n";
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gate_images <images.bin> <images.cpp>\n";
        return 2;
    }
    const std::string images_path = argv[1];
    if (images_path.find_first_of("\"\\\n") != std::string::npos) {
        std::cerr << "gate_images: the output path must not hold quotes, backslashes or line "
                     "breaks: "
                  << images_path << "\n";
        return 2;
    }

    // Sets in build order; a repeated set points to the files of the set it repeats.
    std::vector<Job> jobs;
    std::vector<SetRef> sets;
    for (int p = 0; p < kPresetCount; ++p) {
        for (int role = 0; role < kRoles; ++role) {
            const int count = role == 3 ? 1 : kVariants;
            const int shared = role < 3   ? kPresets[p].gates_of
                               : role > 3 ? kPresets[p].strips_of
                                          : -1;
            if (shared >= 0) {
                sets.push_back(sets[static_cast<std::size_t>(shared * kRoles + role)]);
                continue;
            }
            sets.push_back({jobs.size(), static_cast<std::size_t>(count)});
            for (int v = 0; v < count; ++v) {
                jobs.push_back({p, role, v});
            }
        }
    }

    std::vector<std::string> files(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size() && !failed; i = next++) {
                try {
                    files[i] = draw(jobs[i]);
                } catch (const std::exception& e) {
                    std::cerr << "gate_images: " << e.what() << "\n";
                    failed = true;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    if (failed) {
        return 1;
    }

    std::string blob;
    std::vector<std::size_t> offsets, lengths;
    for (const std::string& file : files) {
        offsets.push_back(blob.size());
        lengths.push_back(file.size());
        blob += file;
    }
    return morvanta::tools::write_if_changed("gate_images", images_path, blob) &&
                   morvanta::tools::write_if_changed(
                       "gate_images", argv[2],
                       make_source(images_path, offsets, lengths, sets, morvanta::fnv1a_64(blob)))
               ? 0
               : 1;
}
