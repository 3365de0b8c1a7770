// Draws the two false-colour legend pictures (3840 x 2160 RGBA PNG) and writes them as one binary
// file, with a C++ source that assembles it into the program with .incbin. Deterministic; a file
// whose content is unchanged is kept.
//
// Gradient: transparent except an opaque bar at columns 163..222, rows 151..2008, one neutral
// grey per row through all 256 levels: 255 on rows 151..191, then one level about every seven
// rows down to 1, and 0 on rows 2006..2008.
// Scale: transparent except a panel at columns 0..162, rows 105..2054, of grey 127 at alpha 129,
// with white ticks at columns 145..162 on rows 151..160, 1096..1105 and 1999..2008 (the bar's
// ends and middle), and the labels "109", "50" and "0" in white left of them, set in the font
// given on the command line.
//
// Usage: legend_images <font.ttf> <images.bin> <images.cpp>
#include "core/states/hash.h"
#include "tools/generated_file.h"
#include "tools/png_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kBarLeft = 163, kBarRight = 222, kBarTop = 151, kBarBottom = 2008;
constexpr int kWhiteRows = 41; // 151..191
constexpr int kBlackRows = 3;  // 2006..2008
constexpr int kPanelRight = 162, kPanelTop = 105, kPanelBottom = 2054;
constexpr int kTickLeft = 145, kTickHeight = 10;
constexpr int kTickTops[3] = {151, 1096, 1999};
const char* const kLabels[3] = {"109", "50", "0"};
constexpr int kLabelRight = 136;
constexpr int kLabelPixels = 44;

int bar_level(int y) {
    const int first_step = kBarTop + kWhiteRows;
    const int last_step = kBarBottom - kBlackRows; // the last row of level 1
    if (y < first_step) {
        return 255;
    }
    if (y > last_step) {
        return 0;
    }
    const int rows = last_step - first_step + 1;
    return 254 - (y - first_step) * 254 / rows;
}

class Gradient : public morvanta::tools::Picture {
public:
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    void row(int y, std::uint8_t* rgba) override {
        std::memset(rgba, 0, 4 * static_cast<std::size_t>(kWidth));
        if (y < kBarTop || y > kBarBottom) {
            return;
        }
        const auto level = static_cast<std::uint8_t>(bar_level(y));
        for (int x = kBarLeft; x <= kBarRight; ++x) {
            std::uint8_t* p = rgba + 4 * x;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    }
};

// Glyph coverage of the labels, placed in picture coordinates.
struct Coverage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
    std::uint8_t at(int x, int y) const {
        if (x < left || y < top || x >= left + width || y >= top + height) {
            return 0;
        }
        return alpha[static_cast<std::size_t>(y - top) * width + (x - left)];
    }
};

Coverage render_label(FT_Face face, const char* text, int centre_row) {
    // Digits have no descenders: the tallest glyph top is the text height above the baseline.
    int pen = 0, ascent = 0;
    struct Placed {
        int x, top, w, h;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<Placed> glyphs;
    for (const char* c = text; *c; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) != 0) {
            throw std::runtime_error(std::string("cannot render ") + *c);
        }
        const FT_GlyphSlot g = face->glyph;
        Placed placed{pen + g->bitmap_left,
                      g->bitmap_top,
                      static_cast<int>(g->bitmap.width),
                      static_cast<int>(g->bitmap.rows),
                      {}};
        for (int row = 0; row < placed.h; ++row) {
            const std::uint8_t* line = g->bitmap.buffer + row * g->bitmap.pitch;
            placed.pixels.insert(placed.pixels.end(), line, line + placed.w);
        }
        ascent = std::max(ascent, g->bitmap_top);
        pen += static_cast<int>(g->advance.x >> 6);
        glyphs.push_back(std::move(placed));
    }
    Coverage out;
    out.width = pen;
    out.height = ascent + 2;
    out.left = kLabelRight - pen;
    out.top = centre_row - ascent / 2;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (const Placed& g : glyphs) {
        for (int row = 0; row < g.h; ++row) {
            for (int col = 0; col < g.w; ++col) {
                const int x = g.x + col, y = ascent - g.top + row;
                if (x >= 0 && x < out.width && y >= 0 && y < out.height) {
                    auto& a = out.alpha[static_cast<std::size_t>(y) * out.width + x];
                    a = std::max(a, g.pixels[static_cast<std::size_t>(row) * g.w + col]);
                }
            }
        }
    }
    return out;
}

class Scale : public morvanta::tools::Picture {
public:
    explicit Scale(std::vector<Coverage> labels)
        : m_labels(std::move(labels)) {}
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    void row(int y, std::uint8_t* rgba) override {
        std::memset(rgba, 0, 4 * static_cast<std::size_t>(kWidth));
        if (y < kPanelTop || y > kPanelBottom) {
            return;
        }
        const bool tick = std::any_of(std::begin(kTickTops), std::end(kTickTops),
                                      [&](int top) { return y >= top && y < top + kTickHeight; });
        for (int x = 0; x <= kPanelRight; ++x) {
            std::uint8_t* p = rgba + 4 * x;
            if (tick && x >= kTickLeft) {
                p[0] = p[1] = p[2] = p[3] = 255;
                continue;
            }
            std::uint8_t cover = 0;
            for (const Coverage& label : m_labels) {
                cover = std::max(cover, label.at(x, y));
            }
            // White text over the translucent grey panel.
            const float a = static_cast<float>(cover) / 255.0f;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(127.0f + 128.0f * a));
            p[3] = static_cast<std::uint8_t>(std::lround(129.0f + 126.0f * a));
        }
    }

private:
    std::vector<Coverage> m_labels;
};

std::string make_source(const std::string& images_path, std::size_t gradient_bytes,
                        std::size_t scale_bytes, std::uint64_t hash) {
    const std::string file = "\\\"" + images_path + "\\\"";
    std::ostringstream s;
    s << "// Generated by tools/legend_images; do not edit.\n"
      << "// Image data FNV-1a-64: " << morvanta::hash_to_hex(hash, true) << "\n"
      << "#include \"gpu/kernels/legend_image_data.h\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl morvanta_legend_images\\n\"\n"
      << "        \".hidden morvanta_legend_images\\n\"\n"
      << "        \"morvanta_legend_images:\\n\"\n"
      << "        \".incbin " << file << "\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" {\n"
      << "extern const std::uint8_t morvanta_legend_images[];\n"
      << "}\n\n"
      << "namespace morvanta::impl {\n\n"
      << "std::span<const std::uint8_t> legend_gradient_png() {\n"
      << "    return {morvanta_legend_images, " << gradient_bytes << "u};\n"
      << "}\n\n"
      << "std::span<const std::uint8_t> legend_scale_png() {\n"
      << "    return {morvanta_legend_images + " << gradient_bytes << "u, " << scale_bytes
      << "u};\n"
      << "}\n\n"
      << "} // namespace morvanta::impl\n";
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: legend_images <font.ttf> <images.bin> <images.cpp>\n";
        return 2;
    }
    const std::string images_path = argv[2];
    if (images_path.find_first_of("\"\\\n") != std::string::npos) {
        std::cerr << "legend_images: the output path must not hold quotes, backslashes or line "
                     "breaks: "
                  << images_path << "\n";
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kLabelPixels) != 0) {
        std::cerr << "legend_images: cannot load the font " << argv[1] << "\n";
        return 1;
    }
    std::string gradient, scale;
    try {
        std::vector<Coverage> labels;
        for (int i = 0; i < 3; ++i) {
            labels.push_back(render_label(face, kLabels[i], kTickTops[i] + kTickHeight / 2));
        }
        Gradient bar;
        gradient = morvanta::tools::encode_png(bar, "falsecolor_gradient");
        Scale panel(std::move(labels));
        scale = morvanta::tools::encode_png(panel, "falsecolor_scale");
    } catch (const std::exception& e) {
        std::cerr << "legend_images: " << e.what() << "\n";
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const std::string blob = gradient + scale;
    return morvanta::tools::write_if_changed("legend_images", images_path, blob) &&
                   morvanta::tools::write_if_changed("legend_images", argv[3],
                                                     make_source(images_path, gradient.size(),
                                                                 scale.size(),
                                                                 morvanta::fnv1a_64(blob)))
               ? 0
               : 1;
}
