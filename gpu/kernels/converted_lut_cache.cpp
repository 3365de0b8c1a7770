/*
 * Saves the texels of a converted LUT to disk and later uploads them as a texture again. store
 * reads the texels back, writes magic, key, shape, checksum and texels as one file, and then trims
 * the folder. load builds the same key, reads the fields in the same order and uploads only after
 * the checks pass; a refused file gives null. File names are just a 64-bit hash of the key, so the
 * full key is stored inside and compared. Writer and reader must change together.
 */
#include "gpu/kernels/converted_lut_cache.h"

#include "core/states/hash.h"
#include "core/states/log_sink.h"
#include "gpu/framework/clut_texture.h"
#include "gpu/framework/gpu_library_cache.h"
#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/data_paths.h"
#include "platform/file_replace.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace morvanta::converted_lut {
namespace {

namespace fs = std::filesystem;

// These bytes open each file. A changed field layout needs a different value here, or files
// already on disk would be read with their fields shifted.
constexpr char kMagic[8] = {'M', 'V', 'L', 'U', 'T', 'C', 'V', '1'};
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;
// Bounding each side also bounds the product: 4096 cubed texels of 16 bytes are 2^40 bytes, well
// inside 64 bits.
constexpr std::size_t kMaxSide = 4096;

// Catches any changed texel, not an adversary: a multiply per word keeps it near memory speed.
std::uint64_t texel_checksum(const unsigned char* data, std::size_t length) {
    // The length is part of the seed, so runs of zero bytes of different lengths do not start from
    // the same value.
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ length;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
        // Multiplication carries only towards higher bits; folding the upper half down lets them
        // reach the lower bits of later steps.
        hash ^= hash >> 32;
    }
    // Handles the up to seven bytes left over: a 20-byte input takes two words and then four
    // single bytes.
    for (; i < length; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    }
    return hash;
}

// The device's program identity, asked once per context.
std::string program_identity(const void* command_queue) {
    static std::mutex lock;
    // Never deleted, so the map is not torn down by static destructors at exit.
    static auto* known = new std::map<const void*, std::string>();
    const void* context = impl::queue_context(command_queue);
    {
        const std::scoped_lock guard(lock);
        if (const auto found = known->find(context); found != known->end()) {
            return found->second;
        }
    }
    // Asked for outside the lock, so that a slow answer does not hold up other contexts. Two
    // threads may both get here for one context; emplace keeps the first entry and both return
    // that one.
    std::string identity = GPULibraryCache(command_queue).program_identity();
    const std::scoped_lock guard(lock);
    return known->emplace(context, std::move(identity)).first->second;
}

// The payload enters by hash and byte count. Whatever can change the converted texels has to be
// part of this text, or a file from an earlier conversion would be accepted as current.
std::string key_text(const void* command_queue, std::span<const std::uint8_t> payload,
                     CLut::Type target_type) {
    const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
    return program_identity(command_queue) + "\npayload " + hash_to_hex(fnv1a_64(bytes), true) +
           " " + std::to_string(payload.size()) + "\ntarget " +
           std::to_string(static_cast<int>(target_type));
}

// The fields after the key, in file order.
struct Shape {
    std::uint64_t lut_size = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
    std::uint64_t channels = 0;
    std::int32_t pixel_format = 0;
    std::int32_t texture_type = 0;
    std::int32_t mem_flags = 0;
    std::int32_t target_type = 0;
    std::uint64_t texel_bytes = 0;
    std::uint64_t checksum = 0;
};

// Appends the value's bytes as they lie in memory, so T must be trivially copyable and its width
// fixes the layout. That is why store casts sizes and enums to the fixed-width types of Shape.
template <class T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A cursor over bytes it does not own, which must outlive it and the views it gives out. m_at
// never passes the end, so the subtractions cannot wrap, and a failed call moves nothing.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes) {}
    template <class T>
    bool get(T& value) {
        if (m_bytes.size() - m_at < sizeof value) {
            return false;
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    bool take(std::size_t length, std::string_view& part) {
        if (m_bytes.size() - m_at < length) {
            return false;
        }
        part = m_bytes.substr(m_at, length);
        m_at += length;
        return true;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

TextureDesc desc_of(const Shape& shape) {
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(shape.width);
    desc.height = static_cast<std::size_t>(shape.height);
    desc.depth = static_cast<std::size_t>(shape.depth);
    desc.channels = static_cast<std::size_t>(shape.channels);
    desc.pixel_format = static_cast<TextureDesc::PixelFormat>(shape.pixel_format);
    desc.type = static_cast<TextureDesc::Type>(shape.texture_type);
    desc.mem_flags = shape.mem_flags;
    desc.label = "converted LUT";
    return desc;
}

// Tests the numbers of a file before a texture is made from them.
bool plausible(const Shape& shape) {
    const bool sides = shape.width >= 1 && shape.width <= kMaxSide && shape.height >= 1 &&
                       shape.height <= kMaxSide && shape.depth >= 1 && shape.depth <= kMaxSide;
    const bool kinds = shape.pixel_format >= 0 && shape.pixel_format <= 4 &&
                       shape.texture_type >= 0 && shape.texture_type <= 2 && shape.channels == 4;
    // The order matters: the range checks come first, so that desc_of casts only known enum values
    // and length() multiplies only bounded sides. A 65-cube with four 4-byte channels, for
    // example, has to state 65 * 65 * 65 * 16 = 4,394,000 bytes.
    return sides && kinds && desc_of(shape).length() == shape.texel_bytes;
}

// Gives an empty string when the file is missing, over the size limit or cannot be opened.
std::string read_small_file(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxFileBytes) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the string to what was really read, in case the file shrank after its size was taken; a
    // stream that did not open counts zero.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void ignored(const std::string& path, const char* why) {
    log_line(LogLevel::info, "[LUT]", "Converted LUT cache file " + path + " " + why);
}

// Least recently used first, until the folder's LUT files fit; `keep` stays.
void trim(const std::string& folder, const std::string& keep, std::uint64_t max_bytes) {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::uint64_t total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Other files in the folder are neither counted nor removed.
        if (!name.starts_with("lut_") || !name.ends_with(".bin")) {
            continue;
        }
        std::error_code each;
        const std::uintmax_t size = entry.file_size(each);
        if (!each) {
            total += size;
            files.emplace_back(entry.last_write_time(each), entry.path());
        }
    }
    // Pairs sort by time first, so the oldest comes first. load renews the write time on a hit,
    // which makes it a time of last use.
    std::ranges::sort(files);
    for (const auto& [time, path] : files) {
        if (total <= max_bytes) {
            break;
        }
        // The kept file still counts towards the total. With a limit of 256 MiB and three files of
        // 100 MiB, the oldest goes, 200 MiB remain and the loop stops.
        if (path == fs::path(keep)) {
            continue;
        }
        std::error_code each;
        const std::uintmax_t size = fs::file_size(path, each);
        // Only a removal that succeeded lowers the total, and the minimum keeps it from wrapping
        // below zero if a file has grown since the scan.
        if (fs::remove(path, each)) {
            total -= std::min<std::uint64_t>(total, size);
        }
    }
}

std::string path_of(const std::string& folder, const std::string& key) {
    return folder + "/lut_" + hash_to_hex(fnv1a_64(key), true) + ".bin";
}

} // namespace

std::string default_folder() {
    const std::string folder = platform::dataRootPath() + "/lut_cache";
    std::error_code error;
    // An error is not reported here; the path is returned anyway, and load then finds no file in
    // it.
    fs::create_directories(folder, error);
    return folder;
}

std::string file_path(const void* command_queue, std::span<const std::uint8_t> payload,
                      CLut::Type target_type, const std::string& folder) {
    return path_of(folder, key_text(command_queue, payload, target_type));
}

std::shared_ptr<CLut> load(const void* command_queue, std::span<const std::uint8_t> payload,
                           CLut::Type target_type, const std::string& folder) {
    if (folder.empty()) {
        return nullptr;
    }
    const std::string key = key_text(command_queue, payload, target_type);
    const std::string path = path_of(folder, key);
    const std::string bytes = read_small_file(path);
    // A missing file is the ordinary miss, so it is not logged, unlike the refusals below.
    if (bytes.empty()) {
        return nullptr;
    }
    Reader in(bytes);
    std::string_view magic;
    std::uint32_t key_length = 0;
    std::string_view stored_key;
    Shape shape;
    const bool read =
        in.take(sizeof kMagic, magic) && in.get(key_length) && in.take(key_length, stored_key) &&
        in.get(shape.lut_size) && in.get(shape.width) && in.get(shape.height) &&
        in.get(shape.depth) && in.get(shape.channels) && in.get(shape.pixel_format) &&
        in.get(shape.texture_type) && in.get(shape.mem_flags) && in.get(shape.target_type) &&
        in.get(shape.texel_bytes) && in.get(shape.checksum);
    if (!read || magic != std::string_view(kMagic, sizeof kMagic)) {
        ignored(path, "is not one: rebuilt");
        return nullptr;
    }
    if (stored_key != key || shape.target_type != static_cast<std::int32_t>(target_type)) {
        ignored(path, "holds another key: rebuilt");
        return nullptr;
    }
    std::string_view texels;
    // The remaining length must match exactly, so both a cut file and one with extra bytes are
    // refused. The checksum comes last, once the texels are known to be there in full.
    if (!plausible(shape) || in.left() != shape.texel_bytes ||
        !in.take(static_cast<std::size_t>(shape.texel_bytes), texels) ||
        texel_checksum(reinterpret_cast<const unsigned char*>(texels.data()), texels.size()) !=
            shape.checksum) {
        ignored(path, "is damaged or cut short: rebuilt");
        return nullptr;
    }
    // An upload that throws is treated as a miss, so the caller can still convert the payload
    // itself.
    try {
        std::shared_ptr<TextureHolder> texture = desc_of(shape).make(command_queue, texels.data());
        if (!texture) {
            return nullptr;
        }
        std::error_code error;
        // Marks the file as just used for trim. A failure is ignored, as it affects only the order
        // of removal.
        fs::last_write_time(path, fs::file_time_type::clock::now(), error);
        return std::make_shared<CLutTexture>(std::move(texture),
                                             static_cast<std::size_t>(shape.lut_size), target_type);
    } catch (const std::exception& error) {
        ignored(path, (std::string("could not be uploaded: ") + error.what()).c_str());
        return nullptr;
    }
}

bool store(const void* command_queue, std::span<const std::uint8_t> payload, CLut::Type target_type,
           const CLut& lut, const std::string& folder, std::uint64_t max_bytes) {
    const std::shared_ptr<TextureHolder> texture = lut.get_texture();
    if (folder.empty() || !texture) {
        return false;
    }
    const TextureDesc desc = texture->get_desc();
    std::vector<unsigned char> texels(desc.length());
    // Nothing is written for an empty texture or when reading back gives a nonzero code.
    if (texels.empty() || texture->get_contents(texels.data(), texels.size()).code) {
        return false;
    }
    const std::string key = key_text(command_queue, payload, target_type);
    std::string bytes(kMagic, sizeof kMagic);
    put(bytes, static_cast<std::uint32_t>(key.size()));
    bytes += key;
    put(bytes, static_cast<std::uint64_t>(lut.get_lut_size()));
    put(bytes, static_cast<std::uint64_t>(desc.width));
    put(bytes, static_cast<std::uint64_t>(desc.height));
    put(bytes, static_cast<std::uint64_t>(desc.depth));
    put(bytes, static_cast<std::uint64_t>(desc.channels));
    put(bytes, static_cast<std::int32_t>(desc.pixel_format));
    put(bytes, static_cast<std::int32_t>(desc.type));
    put(bytes, static_cast<std::int32_t>(desc.mem_flags));
    put(bytes, static_cast<std::int32_t>(target_type));
    put(bytes, static_cast<std::uint64_t>(texels.size()));
    put(bytes, texel_checksum(texels.data(), texels.size()));
    bytes.append(reinterpret_cast<const char*>(texels.data()), texels.size());
    const std::string path = path_of(folder, key);
    if (const utils::SafeReplaceResult written = utils::replace_file_safely(path, bytes);
        !written) {
        log_line(LogLevel::warning, "[LUT]",
                 "Could not write the converted LUT cache file " + path + ": " + written.reason);
        return false;
    }
    // Runs only after a successful write and spares the new file, even if that file alone exceeds
    // the limit.
    trim(folder, path, max_bytes);
    return true;
}

} // namespace morvanta::converted_lut
