/*
 * Builds zip archives in two ways and alters finished ones. One path hands a list of entries to
 * libzip, which compresses, encrypts and writes them on closing; the other lays out each record by
 * hand, so that the central directory can name and repeat streams independently of their local
 * headers. The patch functions work on an archive already on disk, overwriting one header field of
 * the named entry and leaving its data alone, so they must run after the archive is written.
 * Failures reported by libzip and missing entries surface as std::runtime_error.
 */
#include "tools/profile_packages/bundle_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvanta::tools {

namespace {

// Overwrites four existing bytes, lowest first; the string never grows, so the caller must have
// checked the range.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
// spread its sign into the high byte.
std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Every header of the entry: (offset of the header, offset of the field) for local and central.
void patch_field(const std::string& path, const std::string& name, std::size_t local_field,
                 std::size_t central_field, std::uint32_t value) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int patched = 0;
    // Offsets from the start of each header. The fixed part is 30 bytes in a local header and 46
    // in a central one, and the name follows it directly.
    const struct {
        const char* signature;
        std::size_t name_length_at;
        std::size_t name_at;
        std::size_t field;
    } headers[] = {{"PK\x03\x04", 26, 30, local_field}, {"PK\x01\x02", 28, 46, central_field}};
    for (const auto& header : headers) {
        // The search also meets signatures that happen to lie inside entry data; the name
        // comparison below is what filters them. Entries sharing the name are all patched.
        for (std::size_t at = bytes.find(header.signature, 0, 4); at != std::string::npos;
             at = bytes.find(header.signature, at + 4, 4)) {
            // Fewer bytes than the fixed part remain, so reading the length or writing the field
            // could run past the end.
            if (at + header.name_at > bytes.size()) {
                break;
            }
            const std::uint16_t length = get16(bytes, at + header.name_length_at);
            // compare clamps at the end of the file, so a cut-off name could still match; the
            // length test rules that out.
            if (bytes.compare(at + header.name_at, length, name) == 0 && length == name.size()) {
                put32(bytes, at + header.field, value);
                ++patched;
            }
        }
    }
    // An unreadable file gives empty bytes and ends here too, before anything is written back.
    if (patched == 0) {
        throw std::runtime_error("no entry " + name + " in " + path);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

void write_bundle(const std::string& path, const std::vector<BundleEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    // The message is built first because zip_strerror returns text owned by the archive, which
    // zip_discard frees. It always throws, so code after a call to it does not run.
    const auto fail = [&](const std::string& what) {
        const std::string text = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(text);
    };
    for (const BundleEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == BundleEntry::Kind::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
            // the entries must stay alive and unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            if (source == nullptr) {
                fail(entry.name);
            }
            // With the overwrite flag, a repeated file name replaces the earlier entry instead of
            // failing. The archive owns the source only on success, hence the free on failure.
            index = zip_file_add(archive, entry.name.c_str(), source,
                                 ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                fail(entry.name);
            }
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                         entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
                fail(entry.name);
            }
        }
        if (index < 0) {
            fail(entry.name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Unix keeps the file mode in the high 16 bits of the external attributes: S_IFLNK | 0777
        // is 0xA1FF, stored as 0xA1FF0000. The link's target is the entry's data.
        if (entry.kind == BundleEntry::Kind::symlink &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) !=
                0) {
            fail(entry.name);
        }
        if (!entry.password.empty() &&
            zip_file_set_encryption(archive, at, ZIP_EM_AES_256, entry.password.c_str()) != 0) {
            fail(entry.name);
        }
    }
    // The archive is written here, so read, compression and disk errors appear only now. A failed
    // close leaves the handle open, so fail can still use it.
    if (zip_close(archive) != 0) {
        fail("closing " + path);
    }
}

// The CRC lies at 14 in the local header and 16 in the central one.
void patch_entry_crc(const std::string& path, const std::string& name, std::uint32_t crc) {
    patch_field(path, name, 14, 16, crc);
}

// Changes the uncompressed size, at 22 and 24; the compressed size keeps its value.
void patch_entry_size(const std::string& path, const std::string& name, std::uint32_t size) {
    patch_field(path, name, 22, 24, size);
}

namespace {

// Bitwise reflected CRC-32. The subtraction gives a mask of all ones when the low bit is set and
// zero otherwise, so the polynomial is applied without a branch. Empty data gives 0.
std::uint32_t crc32_of(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Keeps the low count bytes and drops the rest: 0x12345 in two bytes becomes 45 23. A count above
// 8 would shift too far.
void append_little(std::string& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

} // namespace

// Streams are stored uncompressed, so both size fields hold data.size(). A stream that no listing
// refers to stays in the file without a directory entry, and several listings may share one.
void write_raw_bundle(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& streams,
                      const std::vector<RawListing>& listing) {
    std::string bytes;
    std::vector<std::uint32_t> offsets;
    for (const auto& [name, data] : streams) {
        // Taken before the header is appended, since the directory must point at the header's
        // first byte.
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        append_little(bytes, 0x04034b50, 4);
        append_little(bytes, 20, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 4);
        append_little(bytes, crc32_of(data), 4);
        append_little(bytes, data.size(), 4);
        append_little(bytes, data.size(), 4);
        append_little(bytes, name.size(), 2);
        append_little(bytes, 0, 2);
        bytes += name;
        bytes += data;
    }
    const std::size_t directory = bytes.size();
    for (const RawListing& entry : listing) {
        // at() throws on an index outside streams, which also guards offsets[entry.stream] below,
        // as both have the same length.
        const auto& [local_name, data] = streams.at(entry.stream);
        append_little(bytes, 0x02014b50, 4);
        append_little(bytes, 20, 2);
        append_little(bytes, 20, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 4);
        append_little(bytes, crc32_of(data), 4);
        append_little(bytes, data.size(), 4);
        append_little(bytes, data.size(), 4);
        append_little(bytes, entry.name.size(), 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 2);
        append_little(bytes, 0, 4);
        append_little(bytes, offsets[entry.stream], 4);
        bytes += entry.name;
    }
    // Measured before the end record is appended, which would otherwise be counted in.
    const std::size_t directory_size = bytes.size() - directory;
    append_little(bytes, 0x06054b50, 4);
    append_little(bytes, 0, 4);
    append_little(bytes, listing.size(), 2);
    append_little(bytes, listing.size(), 2);
    append_little(bytes, directory_size, 4);
    append_little(bytes, directory, 4);
    append_little(bytes, 0, 2);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace morvanta::tools
