// Draws the updater's pictures: the busy spinner (an animated GIF of 12 frames, a ring of dots
// whose bright dot walks round), the logo (207 x 50, the product name set in DejaVu Sans), the
// application icon (a film frame, 256 x 256) and the site button's normal, hover and pressed
// states (110 x 28, a rounded outline with "Website"). Deterministic.
//
// Usage: updater_images <folder>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Side of the square spinner in pixels; the ring's radius of 10.5 plus a dot's 2.3 comes to 12.8,
// inside the half side of 15.
constexpr int kSpinnerSide = 30;
// Counts both the frames and the dots, so one pass through the frames takes the bright dot exactly
// once round and the loop closes without a jump.
constexpr int kFrames = 12;
constexpr int kPaletteBits = 7; // 128 grey levels, index 0 transparent

QImage spinner_frame(int frame) {
    QImage image(kSpinnerSide, kSpinnerSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = kSpinnerSide / 2.0;
    for (int dot = 0; dot < kFrames; ++dot) {
        const double angle = 2.0 * M_PI * dot / kFrames;
        // Steps since the bright dot stood here; adding kFrames keeps the remainder from going
        // negative. In frame 0, dot 11 gives (0 - 11 + 12) % 12 = 1 and grey 216, while dot 1 has
        // age 11 and grey 76.
        const int age = (frame - dot + kFrames) % kFrames;
        const int grey = 230 - age * 14;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(grey, grey, grey));
        painter.drawEllipse(
            QPointF(centre + 10.5 * std::sin(angle), centre - 10.5 * std::cos(angle)), 2.3, 2.3);
    }
    painter.end();
    return image;
}

// GIF without compression: LZW codes of the literal indices, the table cleared before it would
// need wider codes, so every code stays 8 bits.
class GifWriter {
public:
    // Writes the header, palette and loop block, which must precede the pictures; frame() then
    // appends one picture per call and save() closes the stream.
    GifWriter(int width, int height) {
        put("GIF89a");
        word(width);
        word(height);
        // Announces a global palette; both size fields hold the bits minus one, so 6 stands for
        // 128 entries.
        m_bytes.push_back(0x80 | ((kPaletteBits - 1) << 4) | (kPaletteBits - 1));
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        for (int i = 0; i < (1 << kPaletteBits); ++i) {
            const auto grey = static_cast<std::uint8_t>(i * 255 / ((1 << kPaletteBits) - 1));
            m_bytes.insert(m_bytes.end(), {grey, grey, grey});
        }
        // Loops for ever.
        m_bytes.insert(m_bytes.end(), {0x21, 0xFF, 0x0B});
        put("NETSCAPE2.0");
        m_bytes.insert(m_bytes.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    }

    void frame(const QImage& image, int delay_centiseconds) {
        // 0x09 combines disposal 2, which clears this frame before the next is drawn, with the
        // flag for a transparent index; the index itself, 0, follows the delay.
        m_bytes.insert(m_bytes.end(), {0x21, 0xF9, 0x04, 0x09});
        word(delay_centiseconds);
        m_bytes.insert(m_bytes.end(), {0x00, 0x00});
        m_bytes.push_back(0x2C);
        word(0);
        word(0);
        word(image.width());
        word(image.height());
        m_bytes.push_back(0);
        // The LZW minimum code size. The codes start one bit wider, at 8 bits, to make room for
        // the clear code 128 and the end code 129.
        m_bytes.push_back(kPaletteBits);
        const int clear = 1 << kPaletteBits;
        std::vector<std::uint8_t> data;
        std::uint32_t bits = 0;
        int count = 0;
        // Packs codes low bits first, as GIF requires, and moves out each full byte; leftover bits
        // wait for the next code.
        auto code = [&](int value) {
            bits |= static_cast<std::uint32_t>(value) << count;
            count += kPaletteBits + 1;
            while (count >= 8) {
                data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        int run = 0;
        code(clear);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                int index = 0;
                // GIF has no partial alpha, so antialiased edges are cut at half. Opaque pixels
                // get at least index 1, because 0 would make black ones vanish; grey 230 becomes
                // 230 * 127 / 255 = 114.
                if (qAlpha(pixel) >= 128) {
                    index = std::max(1, qGray(pixel) * ((1 << kPaletteBits) - 1) / 255);
                }
                code(index);
                // A decoder adds one table entry for each literal after the first following a
                // clear. Free entries begin at 130, so 100 literals reach 228 at the highest,
                // short of 256, where codes would need 9 bits.
                if (++run == 100) {
                    code(clear);
                    run = 0;
                }
            }
        }
        code(clear + 1);
        if (count > 0) {
            data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        }
        // Image data travels in blocks of at most 255 bytes, each led by its length. A 30 x 30
        // frame takes 900 literals, 10 clears and one end code, 911 bytes, hence blocks of 255,
        // 255, 255 and 146; a zero length then ends the chain.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t size = std::min<std::size_t>(255, data.size() - at);
            m_bytes.push_back(static_cast<std::uint8_t>(size));
            m_bytes.insert(m_bytes.end(), data.begin() + static_cast<long>(at),
                           data.begin() + static_cast<long>(at + size));
        }
        m_bytes.push_back(0);
    }

    // Appends the trailer to the buffer itself, so call it once, after the last frame. A file that
    // cannot be opened gives false.
    bool save(const std::string& path) {
        m_bytes.push_back(0x3B);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_bytes.data()),
                  static_cast<std::streamsize>(m_bytes.size()));
        return static_cast<bool>(out);
    }

private:
    void put(const char* text) {
        for (; *text; ++text) {
            m_bytes.push_back(static_cast<std::uint8_t>(*text));
        }
    }
    // GIF stores 16-bit numbers low byte first: 30 becomes 1E 00.
    void word(int value) {
        m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    std::vector<std::uint8_t> m_bytes;
};

QFont font(int pixels, bool bold) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QImage logo() {
    QImage image(207, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(125, 148, 176), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 9, 32, 32), 5, 5);
    painter.setBrush(QColor(125, 148, 176));
    // The frame's pen is still set, so its 2-unit outline widens each 3-unit hole to 5 and leaves
    // 2 between neighbours.
    for (int i = 0; i < 4; ++i) {
        painter.drawRect(QRectF(7 + i * 7, 12, 3, 3));
        painter.drawRect(QRectF(7 + i * 7, 35, 3, 3));
    }
    painter.setPen(QColor(226, 226, 226));
    painter.setFont(font(22, true));
    painter.drawText(QRectF(44, 0, 163, 50), Qt::AlignVCenter | Qt::AlignLeft, "MORVANTA");
    painter.end();
    return image;
}

QImage app_icon() {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    painter.setBrush(QColor(125, 148, 176));
    painter.drawRoundedRect(QRectF(48, 72, 160, 112), 12, 12);
    painter.setBrush(QColor(40, 40, 40));
    for (int i = 0; i < 6; ++i) {
        painter.drawRect(QRectF(58 + i * 25, 80, 12, 12));
        painter.drawRect(QRectF(58 + i * 25, 164, 12, 12));
    }
    // A downward arrow: profiles arriving.
    QPainterPath arrow;
    arrow.moveTo(128, 150);
    arrow.lineTo(104, 122);
    arrow.lineTo(118, 122);
    arrow.lineTo(118, 100);
    arrow.lineTo(138, 100);
    arrow.lineTo(138, 122);
    arrow.lineTo(152, 122);
    arrow.closeSubpath();
    painter.setBrush(QColor(240, 240, 240));
    painter.drawPath(arrow);
    painter.end();
    return image;
}

QImage site_button(const QColor& text, const QColor& fill) {
    QImage image(110, 28, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(text, 1.0));
    painter.setBrush(fill);
    // The half-pixel inset puts the 1-pixel outline on whole pixels, and a radius of half the 27
    // height makes the ends fully round.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 109, 27), 13.5, 13.5);
    painter.setFont(font(13, false));
    painter.drawText(QRectF(0, 0, 110, 28), Qt::AlignCenter, "Website");
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: updater_images <folder>\n");
        return 2;
    }
    // Must be set before the application object exists, since Qt picks its platform plugin there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, not the folder. It keeps a reference to this count, which
    // therefore has to outlive `app`.
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    const std::string folder = argv[1];
    GifWriter gif(kSpinnerSide, kSpinnerSide);
    for (int frame = 0; frame < kFrames; ++frame) {
        gif.frame(spinner_frame(frame), 8);
    }
    bool written = gif.save(folder + "/spinner.gif");
    // The save stands left of && so that it runs even after an earlier failure; one failed picture
    // doesn't stop the others, but the exit code becomes 1.
    written = logo().save(QString::fromStdString(folder + "/logo.png")) && written;
    written = app_icon().save(QString::fromStdString(folder + "/appicon.png")) && written;
    const std::string site = folder + "/open-site-button";
    written = site_button(QColor(162, 162, 162), QColor(40, 40, 40))
                  .save(QString::fromStdString(site + "-normal.png")) &&
              written;
    written = site_button(QColor(255, 255, 255), QColor(48, 48, 48))
                  .save(QString::fromStdString(site + "-hover.png")) &&
              written;
    written = site_button(QColor(255, 255, 255), QColor(31, 31, 31))
                  .save(QString::fromStdString(site + "-pressed.png")) &&
              written;
    if (!written) {
        std::fprintf(stderr, "updater_images: could not write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
