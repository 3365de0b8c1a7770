// Draws the three film-damage image banks (dust, hairs, scratches) as PNG files, writes them one
// after the other into one binary file, and writes a C++ source that assembles that file into
// the program with .incbin together with each file's length. Deterministic: every picture comes
// from its own fixed seed through our own generator and arithmetic, never a library
// distribution; a file whose content is unchanged is kept.
//
// Each picture is light neutral grey damage on black: one piece per picture, soft-edged, inside
// a dark margin (the outermost ring is black), its brightest texel between 77 and 255. Dust is a
// speck, flake, clump or fibrous tangle covering 2 to 51 per cent of the texels (lit: above
// 16 of 255); a hair is one thin curved strand (1 to 22 per cent); a scratch is one thin nearly
// vertical line near the centre of a tall picture, often broken, fading at its ends, with a
// few specks beside it (1 to 8 per cent). A drawing outside its range is drawn again from the
// next seed. Files: 8-bit RGB (colour type 2), chunks IHDR, tEXt, IDAT, IEND.
//
// Usage: damage_banks <banks.bin> <banks.cpp>
#include "core/states/hash.h"
#include "tools/generated_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLitLevel = 16;

// splitmix64: the same sequence on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // [0, 1) with 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int below(int n) { return static_cast<int>(uniform() * n); }
    bool chance(double p) { return uniform() < p; }

private:
    std::uint64_t m_state;
};

// Intensity in [0, 1] per texel.
struct Canvas {
    int width;
    int height;
    std::vector<double> value;

    Canvas(int w, int h)
        : width(w)
        , height(h)
        , value(static_cast<std::size_t>(w) * h, 0.0) {}

    void raise(int x, int y, double v) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        double& at = value[static_cast<std::size_t>(y) * width + x];
        at = std::max(at, v);
    }

    // An antialiased disc of the given brightness.
    void disc(double cx, double cy, double radius, double brightness) {
        const int x0 = static_cast<int>(std::floor(cx - radius - 1));
        const int x1 = static_cast<int>(std::ceil(cx + radius + 1));
        const int y0 = static_cast<int>(std::floor(cy - radius - 1));
        const int y1 = static_cast<int>(std::ceil(cy + radius + 1));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                const double coverage = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                if (coverage > 0) {
                    raise(x, y, brightness * coverage);
                }
            }
        }
    }

    // A rotated ellipse with a soft rim and a wavy outline.
    void blob(double cx, double cy, double a, double b, double angle, double brightness,
              double softness, double wave, int lobes, double phase) {
        const double reach = std::max(a, b) * (1 + wave) + 2;
        const double c = std::cos(angle), s = std::sin(angle);
        for (int y = static_cast<int>(cy - reach); y <= static_cast<int>(cy + reach); ++y) {
            for (int x = static_cast<int>(cx - reach); x <= static_cast<int>(cx + reach); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = (c * dx + s * dy) / a, v = (-s * dx + c * dy) / b;
                const double theta = std::atan2(v, u);
                const double r =
                    std::sqrt(u * u + v * v) / (1 + wave * std::sin(lobes * theta + phase));
                // 1 inside, falling to 0 over the rim.
                const double t = std::clamp((1 - r) / softness, 0.0, 1.0);
                if (t > 0) {
                    raise(x, y, brightness * t * t * (3 - 2 * t));
                }
            }
        }
    }

    // A stroke along the points, stamped every quarter texel; the brightness fades towards the
    // ends over `fade` of its length.
    void stroke(const std::vector<std::array<double, 2>>& points, double radius, double brightness,
                double fade) {
        double length = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
        }
        double walked = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto& p = points[i - 1];
            const auto& q = points[i];
            const double segment = std::hypot(q[0] - p[0], q[1] - p[1]);
            const int steps = std::max(1, static_cast<int>(segment * 4));
            for (int k = 0; k < steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                const double along = (walked + segment * t) / std::max(length, 1e-9);
                const double end = std::min(along, 1 - along);
                const double f = fade > 0 ? std::clamp(end / fade, 0.0, 1.0) : 1.0;
                disc(p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, radius,
                     brightness * (0.35 + 0.65 * f));
            }
            walked += segment;
        }
    }
};

// A smooth wandering path of `length` texels inside the box, turning back at its walls. Its
// bends scale with `size`, so a strand looks alike at every class; `curl` sets how much it
// bends, and some paths make one small loop.
std::vector<std::array<double, 2>> wander(Random& random, double x, double y, double heading,
                                          double length, double size, double lo, double hi,
                                          double curl) {
    std::vector<std::array<double, 2>> points{{x, y}};
    const double step = 0.75;
    const double f1 = random.range(2, 6) / size, f2 = random.range(6, 14) / size;
    const double p1 = random.range(0, 2 * kPi), p2 = random.range(0, 2 * kPi);
    const double rate = curl * 6 / size;
    const double loop_length = size * random.range(0.15, 0.3);
    const double loop_at = random.chance(0.2) ? random.range(0.2, 0.7) * length : -1;
    for (double walked = 0; walked < length; walked += step) {
        double turn = rate * (std::sin(f1 * walked + p1) + 0.5 * std::sin(f2 * walked + p2));
        if (loop_at > 0 && walked > loop_at && walked < loop_at + loop_length) {
            turn += 2 * kPi / loop_length;
        }
        heading += turn * step;
        double nx = x + step * std::cos(heading), ny = y + step * std::sin(heading);
        if (nx < lo || nx > hi) {
            heading = kPi - heading;
            nx = x + step * std::cos(heading);
        }
        if (ny < lo || ny > hi) {
            heading = -heading;
            ny = y + step * std::sin(heading);
        }
        x = std::clamp(nx, lo, hi);
        y = std::clamp(ny, lo, hi);
        points.push_back({x, y});
    }
    return points;
}

double peak(Random& random) {
    return random.chance(0.75) ? random.range(0.9, 1.0) : random.range(0.45, 0.9);
}

void draw_dust(Canvas& canvas, Random& random) {
    const double size = canvas.width;
    const double cx = size / 2 + random.range(-0.08, 0.08) * size;
    const double cy = size / 2 + random.range(-0.08, 0.08) * size;
    const double top = peak(random);
    const int form = size <= 16 ? random.below(2) : random.below(4);
    const auto wavy_blob = [&](double x, double y, double r, double brightness) {
        canvas.blob(x, y, r * random.range(0.6, 1.0), r * random.range(0.6, 1.0),
                    random.range(0, kPi), brightness, random.range(0.2, 0.6),
                    random.range(0.0, 0.25), 3 + random.below(5), random.range(0, 2 * kPi));
    };
    switch (form) {
    case 0: // speck
        wavy_blob(cx, cy, size * random.range(0.12, 0.3), top);
        break;
    case 1: { // clump
        const int parts = 3 + random.below(6);
        for (int i = 0; i < parts; ++i) {
            const double r = size * random.range(0.06, 0.16);
            // Close enough to touch: one particle.
            wavy_blob(cx + random.range(-0.1, 0.1) * size, cy + random.range(-0.1, 0.1) * size, r,
                      top * random.range(0.6, 1.0));
        }
        break;
    }
    case 2: { // flake: a long, thin, ragged sliver
        const double a = size * random.range(0.18, 0.36);
        canvas.blob(cx, cy, a, a * random.range(0.2, 0.5), random.range(0, kPi), top,
                    random.range(0.3, 0.7), random.range(0.1, 0.3), 5 + random.below(6),
                    random.range(0, 2 * kPi));
        break;
    }
    default: { // fibrous tangle: a soft core with fibres
        wavy_blob(cx, cy, size * random.range(0.08, 0.16), top);
        const int fibres = 3 + random.below(7);
        const double m = size * 0.12;
        for (int i = 0; i < fibres; ++i) {
            const auto path = wander(random, cx, cy, random.range(0, 2 * kPi),
                                     size * random.range(0.2, 0.5), size, m, size - m, 3.0);
            canvas.stroke(path, std::max(0.45, size / 128.0 * random.range(0.5, 1.0)),
                          top * random.range(0.5, 0.9), 0.3);
        }
        break;
    }
    }
}

void draw_hair(Canvas& canvas, Random& random) {
    const double size = canvas.width;
    const double m = std::max(3.0, size * 0.08);
    const double heading = random.range(0, 2 * kPi);
    // Start away from the centre so that the strand crosses much of the square.
    const double x = size / 2 - std::cos(heading) * size * random.range(0.2, 0.35);
    const double y = size / 2 - std::sin(heading) * size * random.range(0.2, 0.35);
    const auto path = wander(random, x, y, heading, size * random.range(0.8, 1.5), size, m,
                             size - m, random.range(0.3, 1.5));
    const double radius = std::max(0.5, std::sqrt(size / 128.0) * random.range(0.55, 0.9));
    canvas.stroke(path, radius, peak(random), random.range(0.05, 0.25));
}

void draw_scratch(Canvas& canvas, Random& random) {
    const double w = canvas.width, h = canvas.height;
    const double m = std::max(3.0, w * 0.06);
    const double x0 = w / 2 + random.range(-0.06, 0.06) * w;
    const double slope = random.range(-0.03, 0.03);
    const double wobble = random.range(0, 0.01) * w, wave = random.range(2, 6) * kPi / h;
    const double start = random.range(m, h * 0.12), end = random.range(h * 0.88, h - m);
    const double radius = std::max(0.5, w / 128.0 * random.range(0.45, 0.9));
    const double top = peak(random);
    // Gaps break the line into pieces.
    std::vector<std::array<double, 2>> gaps;
    const int gap_count = random.chance(0.5) ? 1 + random.below(3) : 0;
    for (int i = 0; i < gap_count; ++i) {
        const double at = random.range(start, end);
        gaps.push_back({at, at + random.range(0.02, 0.07) * h});
    }
    std::vector<std::array<double, 2>> piece;
    const auto flush = [&] {
        if (piece.size() > 1) {
            canvas.stroke(piece, radius, top, 0.15);
        }
        piece.clear();
    };
    for (double y = start; y <= end; y += 1.0) {
        const bool in_gap = std::any_of(gaps.begin(), gaps.end(),
                                        [&](const auto& g) { return y >= g[0] && y < g[1]; });
        if (in_gap) {
            flush();
            continue;
        }
        piece.push_back({x0 + slope * (y - h / 2) + wobble * std::sin(wave * y), y});
    }
    flush();
    const int specks = random.below(5);
    for (int i = 0; i < specks; ++i) {
        const double y = random.range(start, end);
        const double x = x0 + slope * (y - h / 2) + random.range(-0.15, 0.15) * w;
        canvas.disc(x, y, std::max(0.5, radius * random.range(0.6, 1.6)),
                    top * random.range(0.4, 0.9));
    }
}

struct Kind {
    const char* name;
    void (*draw)(Canvas&, Random&);
    double lit_min;
    double lit_max;
    // Width and height of each class, in bank order, and the pictures per class.
    std::vector<std::array<int, 2>> classes;
    int per_class;
};

const std::array<Kind, 3>& kinds() {
    static const std::array<Kind, 3> all = {{
        {"dust", draw_dust, 0.02, 0.51, {{128, 128}, {16, 16}, {32, 32}, {64, 64}}, 200},
        {"hairs", draw_hair, 0.01, 0.22, {{128, 128}, {256, 256}, {64, 64}}, 200},
        {"scratches",
         draw_scratch,
         0.01,
         0.08,
         {{256, 1024}, {64, 128}, {128, 256}, {128, 512}},
         50},
    }};
    return all;
}

struct Picture {
    int width = 0;
    int height = 0;
    // RGB triples, rows without gaps.
    std::vector<std::uint8_t> rgb;
};

// Grain across the damage, a dark margin, a faint tint on some pictures, then 8 bits.
Picture finish(const Canvas& canvas, Random& random) {
    const int w = canvas.width, h = canvas.height;
    const double margin = std::max(2.0, std::min(w, h) / 16.0);
    const bool tinted = random.chance(0.2);
    const double tint_g = tinted ? random.range(0.0, 0.06) : 0.0;
    const double tint_b = tinted ? random.range(0.0, 0.1) : 0.0;
    const auto window = [&](int i, int n) {
        const double d = std::min(i, n - 1 - i);
        return std::clamp(d / margin, 0.0, 1.0);
    };
    Picture picture{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double grain = 0.85 + 0.15 * random.uniform();
            const double v = canvas.value[static_cast<std::size_t>(y) * w + x] * grain *
                             window(x, w) * window(y, h);
            const auto level = [](double value) {
                return static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255 + 0.5);
            };
            std::uint8_t* px = &picture.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            px[0] = level(v);
            px[1] = level(v * (1 - tint_g));
            px[2] = level(v * (1 - tint_b));
        }
    }
    return picture;
}

bool within_convention(const Picture& p, const Kind& kind) {
    std::size_t lit = 0;
    int brightest = 0;
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        const int v = std::max({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]});
        lit += v > kLitLevel;
        brightest = std::max(brightest, v);
    }
    const double fraction = static_cast<double>(lit) / (static_cast<double>(p.width) * p.height);
    return brightest >= 77 && fraction >= kind.lit_min && fraction <= kind.lit_max;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string encode_png(const Picture& p, const std::string& title) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(p.width * 3 + 1) * p.height);
    for (int y = 0; y < p.height; ++y) {
        raw.push_back(0); // filter: none
        raw.append(reinterpret_cast<const char*>(&p.rgb[static_cast<std::size_t>(y) * p.width * 3]),
                   static_cast<std::size_t>(p.width) * 3);
    }
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK) {
        throw std::runtime_error("compression failed for " + title);
    }
    packed.resize(packed_size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(p.width));
    put_u32(header, static_cast<std::uint32_t>(p.height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "tEXt", std::string("Title") + '\0' + title);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

struct Banks {
    std::string bytes;
    std::array<std::vector<std::size_t>, 3> lengths;
};

Banks make_banks() {
    Banks banks;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        const Kind& kind = kinds()[k];
        for (std::size_t c = 0; c < kind.classes.size(); ++c) {
            const auto [w, h] = kind.classes[c];
            for (int i = 0; i < kind.per_class; ++i) {
                const std::uint64_t seed = (k + 1) * 1000003ULL + c * 10007ULL + i;
                Picture picture;
                bool drawn = false;
                for (int attempt = 0; attempt < 64 && !drawn; ++attempt) {
                    Random random(seed * 131 + attempt);
                    Canvas canvas(w, h);
                    kind.draw(canvas, random);
                    picture = finish(canvas, random);
                    drawn = within_convention(picture, kind);
                }
                if (!drawn) {
                    throw std::runtime_error(std::string("no drawing within range for ") +
                                             kind.name + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " #" + std::to_string(i));
                }
                const std::string png =
                    encode_png(picture, std::string(kind.name) + " " + std::to_string(w) + "x" +
                                            std::to_string(h) + " " + std::to_string(i));
                banks.bytes += png;
                banks.lengths[k].push_back(png.size());
            }
        }
    }
    return banks;
}

std::string make_source(const std::string& bin_path, const Banks& banks) {
    const std::string file = "\\\"" + bin_path + "\\\"";
    std::ostringstream s;
    s << "// Generated by tools/damage_banks; do not edit.\n"
      << "// Bank data FNV-1a-64: " << morvanta::fnv1a_64(banks.bytes) << "\n"
      << "#include \"film/resources/damage_bank_data.h\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".globl morvanta_damage_banks\\n\"\n"
      << "        \".hidden morvanta_damage_banks\\n\"\n"
      << "        \"morvanta_damage_banks:\\n\"\n"
      << "        \".incbin " << file << "\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const std::uint8_t morvanta_damage_banks[];\n\n"
      << "namespace morvanta::resources {\n\nnamespace {\n\n";
    for (std::size_t k = 0; k < banks.lengths.size(); ++k) {
        s << "constexpr std::uint32_t kLengths" << k << "[] = {";
        for (std::size_t i = 0; i < banks.lengths[k].size(); ++i) {
            s << (i % 12 == 0 ? "\n    " : " ") << banks.lengths[k][i] << ',';
        }
        s << "\n};\n\n";
    }
    s << "} // namespace\n\n"
      << "std::span<const std::uint8_t> damage_bank_bytes() {\n"
      << "    return {morvanta_damage_banks, " << banks.bytes.size() << "};\n"
      << "}\n\n"
      << "std::span<const std::uint32_t> damage_bank_lengths(DamageBank bank) {\n"
      << "    switch (bank) {\n"
      << "    case DamageBank::dust:\n        return kLengths0;\n"
      << "    case DamageBank::hairs:\n        return kLengths1;\n"
      << "    case DamageBank::scratches:\n        return kLengths2;\n"
      << "    }\n"
      << "    return {};\n"
      << "}\n\n"
      << "} // namespace morvanta::resources\n";
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: damage_banks <banks.bin> <banks.cpp>\n";
        return 2;
    }
    const std::string bin_path = argv[1];
    if (bin_path.find_first_of("\"\\\n") != std::string::npos) {
        std::cerr << "damage_banks: the output path must not hold quotes, backslashes or line "
                     "breaks: "
                  << bin_path << "\n";
        return 2;
    }
    Banks banks;
    try {
        banks = make_banks();
    } catch (const std::exception& e) {
        std::cerr << "damage_banks: " << e.what() << "\n";
        return 1;
    }
    return morvanta::tools::write_if_changed("damage_banks", bin_path, banks.bytes) &&
                   morvanta::tools::write_if_changed("damage_banks", argv[2],
                                                     make_source(bin_path, banks))
               ? 0
               : 1;
}
