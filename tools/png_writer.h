// The generators' PNG writer: RGBA 8-bit, chunks IHDR, pHYs, one iTXt holding an XMP packet,
// one IDAT and IEND. Rows equal to the one above use the Up filter (all zeros), the others Sub,
// so flat areas deflate to almost nothing. Deterministic: no time or tool name is written.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvanta::tools {

// Rows of RGBA bytes, drawn one at a time.
class Picture {
public:
    // Lets a derived picture be destroyed through a Picture pointer.
    virtual ~Picture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Must set all 4 * width() bytes: the buffer arrives holding an older row, not zeros.
    // encode_png asks for each row once, from y = 0 downwards.
    virtual void row(int y, std::uint8_t* rgba) = 0;
};

namespace detail {

inline void put_u32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// The length field counts the data alone, while the CRC covers the type and the data. The type
// must have four characters.
inline void chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// The title goes in as it stands, so it must already be valid XML text.
inline std::string xmp_packet(const std::string& title) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
           "<rdf:li xml:lang=\"x-default\">" +
           title +
           "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"r\"?>";
}

} // namespace detail

inline std::string encode_png(Picture& picture, const std::string& title) {
    const int w = picture.width(), h = picture.height();
    const std::size_t stride = 4 * static_cast<std::size_t>(w);
    std::string out("\x89PNG\r\n\x1a\n", 8);

    std::string ihdr;
    detail::put_u32(ihdr, static_cast<std::uint32_t>(w));
    detail::put_u32(ihdr, static_cast<std::uint32_t>(h));
    // Bit depth 8, colour type 6 (RGBA), then deflate, standard filtering and no interlace. The
    // explicit length keeps the three zero bytes, which would otherwise end the literal.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    detail::chunk(out, "IHDR", ihdr);
    std::string phys;
    // 2835 pixels per metre is 2835 * 0.0254, about 72 per inch; the unit byte 1 below means
    // metres.
    detail::put_u32(phys, 2835);
    detail::put_u32(phys, 2835);
    phys.push_back('\x01');
    detail::chunk(out, "pHYs", phys);
    // The keyword's 17 characters and five zeros make 22: its terminator, compression flag and
    // method, then an empty language tag and translated keyword.
    detail::chunk(out, "iTXt",
                  std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + detail::xmp_packet(title));

    z_stream z{};
    // Z_RLE looks only for runs of one repeated byte, which is what the filters make of flat
    // areas.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string idat;
    std::vector<std::uint8_t> previous(stride), current(stride), filtered(stride + 1);
    std::array<std::uint8_t, 1 << 16> buffer{};
    // A full output buffer may mean more is pending, so deflate runs until it leaves room. By then
    // it has taken the whole input, and filtered can be reused for the next row.
    const auto pump = [&](int flush) {
        do {
            z.next_out = buffer.data();
            z.avail_out = buffer.size();
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) {
                throw std::runtime_error("deflate failed");
            }
            idat.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < h; ++y) {
        picture.row(y, current.data());
        // Row 0 has no row above; without the y test, a blank one would match the zeros previous
        // starts with.
        if (y > 0 && current == previous) {
            filtered[0] = 2;
            std::fill(filtered.begin() + 1, filtered.end(), 0);
        } else {
            filtered[0] = 1;
            for (std::size_t i = 0; i < stride; ++i) {
                // Difference from the same channel one pixel to the left, modulo 256: 127 after
                // 255 gives 128, and equal pixels give 0. The first pixel is kept as it is.
                filtered[i + 1] =
                    static_cast<std::uint8_t>(current[i] - (i >= 4 ? current[i - 4] : 0));
            }
        }
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        pump(Z_NO_FLUSH);
        std::swap(previous, current);
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&z);
    detail::chunk(out, "IDAT", idat);
    detail::chunk(out, "IEND", {});
    return out;
}

} // namespace morvanta::tools
