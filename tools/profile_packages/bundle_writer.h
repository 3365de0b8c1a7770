// Profile bundles (ZIP archives) for tests, benchmarks and fuzz seeds, including the damaged and
// hostile kinds a server could send: entries of any name, links, encrypted entries, and headers
// patched after writing (a wrong CRC, a claimed size).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::tools {

struct BundleEntry {
    enum class Kind { file, folder, symlink };

    BundleEntry(Kind kind_, std::string name_, std::string data_ = {}, bool compress_ = false,
                std::string password_ = {})
        : kind(kind_)
        , name(std::move(name_))
        , data(std::move(data_))
        , compress(compress_)
        , password(std::move(password_)) {}

    Kind kind;
    std::string name;
    // The file's bytes, or the link's target.
    std::string data;
    bool compress = false;
    // AES-256 with this password when not empty.
    std::string password;
};

// Writes the archive, entries in the order given. Throws std::runtime_error on failure.
void write_bundle(const std::string& path, const std::vector<BundleEntry>& entries);

// Patches the stored CRC or the uncompressed size of the named entry in its local and central
// headers. Throws std::runtime_error when the name is not found.
void patch_entry_crc(const std::string& path, const std::string& name, std::uint32_t crc);
void patch_entry_size(const std::string& path, const std::string& name, std::uint32_t size);

// An archive written byte by byte, what libzip's writer will not make: each stored stream once,
// and a central directory that lists `names` in order, each pointing at the stream `stream_of`
// gives (so a name may appear twice, or many names share one stream). Streams are stored
// uncompressed with their CRC; each local header carries its stream's own name.
struct RawListing {
    std::string name;
    std::size_t stream = 0;
};
void write_raw_bundle(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& streams,
                      const std::vector<RawListing>& listing);

} // namespace morvanta::tools
