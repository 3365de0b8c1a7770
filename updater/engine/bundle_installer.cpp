/*
 * Unpacks a ZIP of LUT files into a staging folder inside the container, then renames the staged
 * files into place. extract() drives it: it judges the listing as a whole, with
 * overlap_of_entries() parsing the ZIP directory on its own, then takes the entries one by one
 * through refusal_of_name(), the limits and copy_entry(). A refused entry is noted in the report
 * and skipped, while a disk failure, a cancellation or a refusal of the whole bundle ends the
 * call. move_into_place() has to come last, because it changes files the container already holds.
 */
#include "updater/engine/bundle_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

namespace morvanta::common::profile {

namespace {

namespace fs = std::filesystem;

// The trailing '/' is part of the match: it keeps a name such as "LUTs/filmx/a" from passing as
// one in "LUTs/film/".
constexpr const char* kAllowedFolders[] = {"LUTs/film/", "LUTs/print/", "LUTs/camera/"};
constexpr const char* kReferences = "LUTs/references.json";

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

// Splits at both separators and keeps empty segments, which refusal_of_name() relies on:
// "LUTs/film/" gives "LUTs", "film" and "", and "a//b" gives "a", "" and "b". An empty name gives
// one empty segment.
std::vector<std::string> segments_of(const std::string& name) {
    std::vector<std::string> parts(1);
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Removes the staging folder on every way out.
class Staging {
public:
    explicit Staging(std::string path)
        : m_path(std::move(path)) {}
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the program.
    ~Staging() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // Owns the folder on disk, so a copy would delete it while the other object still used it.
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The upper 16 bits of the attributes hold the Unix mode: 0120777 there has the type S_IFLNK and
// is turned away. A type of 0 means none was recorded and passes. Entries made on other systems or
// without readable attributes pass too; copy_entry() still writes their bytes into an ordinary
// file created with its own mode.
bool is_link_or_special(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    if (system != ZIP_OPSYS_UNIX) {
        return false;
    }
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// What copying one entry into the staging folder came to.
enum class Copied { ok, refused, failed };

// Streams one entry to `target` in 4096-byte pieces. `refused` means the entry itself is bad and
// the caller goes on with the next; `failed` means the disk or a cancellation, which ends the
// installation. `reason` is worded to follow the entry's name, and the exact text "cancelled" is
// compared by extract(), so both places must change together.
Copied copy_entry(zip_t* archive, zip_uint64_t index, const std::string& target,
                  std::uint64_t declared, const std::atomic<bool>* cancelled, std::string& reason) {
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        reason = std::string("cannot be read: ") + zip_strerror(archive);
        return Copied::refused;
    }
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, so the bytes
    // cannot land in a file elsewhere.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::string("cannot be staged: ") + std::strerror(errno);
        return Copied::failed;
    }
    // From here the stream owns the descriptor, and the fclose below closes both.
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        ::close(fd);
        reason = std::string("cannot be staged: ") + std::strerror(errno);
        return Copied::failed;
    }
    char buffer[4096];
    std::uint64_t total = 0;
    Copied outcome = Copied::ok;
    for (;;) {
        if (cancelled != nullptr && cancelled->load()) {
            reason = "cancelled";
            outcome = Copied::failed;
            break;
        }
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0) {
            // libzip compares the CRC when the data has been read to its end, so a mismatch shows
            // up as a read error here after the bytes have already been written. The partial or
            // wrong file is removed further down.
            const zip_error_t* error = zip_file_get_error(entry.get());
            reason = zip_error_code_zip(error) == ZIP_ER_CRC
                         ? std::string("CRC mismatch")
                         : std::string("cannot be read: ") + zip_file_strerror(entry.get());
            outcome = Copied::refused;
            break;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        // A stream longer than its header says is not what the checks were made on.
        if (total > declared) {
            reason = "holds more than its declared size";
            outcome = Copied::refused;
            break;
        }
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), out) !=
            static_cast<std::size_t>(got)) {
            reason = std::string("cannot be staged: ") + std::strerror(errno);
            outcome = Copied::failed;
            break;
        }
    }
    // fclose writes out what is still buffered, so a full disk may show up only here. An earlier
    // failure keeps its own reason.
    if (std::fclose(out) != 0 && outcome == Copied::ok) {
        reason = std::string("cannot be staged: ") + std::strerror(errno);
        outcome = Copied::failed;
    }
    // The loop catches a stream that is too long; this catches one that ends early. Together they
    // make the declared size exact, which the limits in extract() are computed from.
    if (outcome == Copied::ok && total != declared) {
        reason = "is shorter than its declared size";
        outcome = Copied::refused;
    }
    if (outcome != Copied::ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return outcome;
}

// Reads a little-endian number of up to 8 bytes, starting from its last byte: {0x34, 0x12} becomes
// 0x12, then 0x12 << 8 | 0x34 = 0x1234.
std::uint64_t little(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Reads `count` bytes at `offset`; false when the file is shorter.
bool read_at(std::FILE* file, std::uint64_t offset, std::size_t count,
             std::vector<unsigned char>& out) {
    // `out` is sized before the read, so callers must bound a `count` that comes from the file. A
    // count of 0 succeeds with an empty vector.
    out.resize(count);
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(out.data(), 1, count, file) == count;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The entry's name in the central directory and the byte range of its compressed data.
struct DataRange {
    // `end` is one past the last byte, so begin == end means an entry without data.
    std::string name;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The data ranges of every entry from the archive's central directory; empty when the directory
// cannot be read (libzip then refuses the archive itself).
std::vector<DataRange> data_ranges(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::error_code failed_size;
    const std::uint64_t size = fs::file_size(path, failed_size);
    // An end record without a comment takes 22 bytes, so a shorter file cannot hold one.
    if (!file || failed_size || size < 22) {
        return {};
    }
    // The end record lies in the last 64 KiB (its comment) and 22 bytes.
    const std::uint64_t tail = std::min<std::uint64_t>(size, 65557);
    std::vector<unsigned char> bytes;
    if (!read_at(file.get(), size - tail, tail, bytes)) {
        return {};
    }
    std::int64_t end_record = -1;
    // Searches backwards, so the signature nearest the end of the file wins. The start lies 22
    // bytes before the end to leave room for the whole fixed record.
    for (std::int64_t i = static_cast<std::int64_t>(tail) - 22; i >= 0; --i) {
        if (little(&bytes[static_cast<std::size_t>(i)], 4) == 0x06054b50) {
            end_record = i;
            break;
        }
    }
    if (end_record < 0) {
        return {};
    }
    const unsigned char* end = &bytes[static_cast<std::size_t>(end_record)];
    std::uint64_t entries = little(end + 10, 2);
    std::uint64_t directory_size = little(end + 12, 4);
    std::uint64_t directory = little(end + 16, 4);
    // Turns the position inside the tail into one in the file: with the tail starting at 34443 and
    // the record at 65535 in it, the record is at 99978.
    const std::uint64_t end_at = size - tail + static_cast<std::uint64_t>(end_record);
    // Full-scale values in the short fields mean that the real ones are in the ZIP64 end record. A
    // 20-byte locator directly before the ordinary end record gives that record's offset at its
    // byte 8. If either signature does not match, the short values stay.
    if ((entries == 0xffff || directory == 0xffffffff || directory_size == 0xffffffff) &&
        end_at >= 20) {
        std::vector<unsigned char> locator;
        std::vector<unsigned char> record;
        if (read_at(file.get(), end_at - 20, 20, locator) &&
            little(locator.data(), 4) == 0x07064b50 &&
            read_at(file.get(), little(locator.data() + 8, 8), 56, record) &&
            little(record.data(), 4) == 0x06064b50) {
            entries = little(record.data() + 32, 8);
            directory_size = little(record.data() + 40, 8);
            directory = little(record.data() + 48, 8);
        }
    }
    std::vector<unsigned char> listing;
    // The size is compared with the file's before read_at() allocates that much, so a false
    // directory size cannot ask for more memory than the file is long.
    if (directory_size > size || !read_at(file.get(), directory, directory_size, listing)) {
        return {};
    }
    std::vector<DataRange> ranges;
    std::size_t at = 0;
    // Central directory entries have a fixed part of 46 bytes, followed by name, extra field and
    // comment. The loop ends at the stated count or at the end of the listing, whichever comes
    // first.
    for (std::uint64_t i = 0; i < entries && at + 46 <= listing.size(); ++i) {
        const unsigned char* entry = &listing[at];
        if (little(entry, 4) != 0x02014b50) {
            return {};
        }
        std::uint64_t compressed = little(entry + 20, 4);
        std::uint64_t uncompressed = little(entry + 24, 4);
        const std::size_t name_length = little(entry + 28, 2);
        const std::size_t extra_length = little(entry + 30, 2);
        const std::size_t comment_length = little(entry + 32, 2);
        std::uint64_t local = little(entry + 42, 4);
        if (at + 46 + name_length + extra_length + comment_length > listing.size()) {
            return {};
        }
        // The 64-bit values stand, in this order, for those the short fields mark as too large.
        for (std::size_t x = 0; x + 4 <= extra_length;) {
            const unsigned char* field = entry + 46 + name_length + x;
            const std::size_t length = little(field + 2, 2);
            if (little(field, 2) == 0x0001) {
                // Skips the field's 2-byte id and 2-byte length. Values are present just for the
                // short fields that hold 0xffffffff, so if only the compressed size and the offset
                // are marked, they are read at 4 and 12 and the uncompressed size is left alone.
                std::size_t v = 4;
                for (std::uint64_t* wide : {&uncompressed, &compressed, &local}) {
                    if (*wide == 0xffffffff && v + 8 <= length + 4) {
                        *wide = little(field + v, 8);
                        v += 8;
                    }
                }
            }
            x += 4 + length;
        }
        std::vector<unsigned char> header;
        if (!read_at(file.get(), local, 30, header) || little(header.data(), 4) != 0x04034b50) {
            return {};
        }
        // The data starts after the local header, whose name and extra lengths are used because
        // its extra field may differ from the directory's. A header at 0 with a 20-byte name, no
        // extra field and 100 compressed bytes gives the range 50 to 150.
        const std::uint64_t begin =
            local + 30 + little(header.data() + 26, 2) + little(header.data() + 28, 2);
        ranges.push_back({std::string(reinterpret_cast<const char*>(entry + 46), name_length),
                          begin, begin + compressed});
        at += 46 + name_length + extra_length + comment_length;
    }
    return ranges;
}

// Renames each staged file over its place, keeping what it replaces in `previous` until all
// moved; on a failure puts everything back. Empty on success, else why not.
std::string move_into_place(const std::vector<std::string>& files, const fs::path& staging,
                            const fs::path& previous, const fs::path& container) {
    struct Moved {
        fs::path to;
        std::optional<fs::path> kept;
    };
    std::vector<Moved> moved;
    std::string failure;
    // For each file the old one is first renamed into `previous`, then the staged one is renamed
    // to its place. Staging lies inside the container, so these are normally renames within one
    // filesystem, without copying data. `made` carries the error of whichever step failed and
    // makes the later steps be skipped.
    for (const std::string& relative : files) {
        const fs::path to = container / relative;
        std::error_code made;
        fs::create_directories(to.parent_path(), made);
        Moved step{to, std::nullopt};
        if (!made && fs::exists(to, made)) {
            const fs::path kept = previous / relative;
            fs::create_directories(kept.parent_path(), made);
            if (!made) {
                fs::rename(to, kept, made);
            }
            if (!made) {
                step.kept = kept;
            }
        }
        if (!made) {
            fs::rename(staging / relative, to, made);
        }
        // The failing file is not in `moved` yet, so its old version is put back here; the loop
        // below undoes the files before it.
        if (made) {
            if (step.kept) {
                std::error_code ignored;
                fs::rename(*step.kept, to, ignored);
            }
            failure = made.message();
            break;
        }
        moved.push_back(std::move(step));
    }
    if (failure.empty()) {
        return {};
    }
    // Undoes in reverse order. If a replaced an old file, b was new and c failed, b is removed and
    // then the old a is renamed back over the new one.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code ignored;
        if (it->kept) {
            fs::rename(*it->kept, it->to, ignored);
        } else {
            fs::remove(it->to, ignored);
        }
    }
    return failure;
}

} // namespace

std::string ProfilesBundle::overlap_of_entries(const std::string& bundle_path) {
    std::vector<DataRange> ranges = data_ranges(bundle_path);
    // Folders and empty files have no data to share, so they take no part in the comparison.
    std::erase_if(ranges, [](const DataRange& range) { return range.begin == range.end; });
    std::ranges::stable_sort(ranges, {}, &DataRange::begin);
    // Once sorted by start, comparing neighbours is enough: if no range starts before the previous
    // one ends, no two ranges can meet. For 50 to 150 and 120 to 200, 120 < 150 reports the pair.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end) {
            return ranges[i - 1].name + " and " + ranges[i].name + " share their data";
        }
    }
    return {};
}

// Works on the text alone, without looking at the disk, and treats '\\' as '/' throughout.
// extract() makes the same replacement when it builds the path, so the name judged here is the
// name written. The match is case-sensitive.
std::string ProfilesBundle::refusal_of_name(const std::string& name) {
    if (name.empty()) {
        return "empty name";
    }
    // A C string ends at the NUL, so the system would open a shorter name than the one checked
    // here.
    if (name.find('\0') != std::string::npos) {
        return "name holds a NUL";
    }
    if (name[0] == '/' || name[0] == '\\') {
        return "absolute name";
    }
    if (name.find(':') != std::string::npos) {
        return "drive letter or stream name";
    }
    const std::vector<std::string> parts = segments_of(name);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            return "\"..\" in the name";
        }
        // Only a folder's trailing separator leaves an empty last segment.
        if (parts[i] == "." || (parts[i].empty() && i + 1 != parts.size())) {
            return "name not in normal form";
        }
    }
    std::string normal = name;
    for (char& c : normal) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (normal == "LUTs/" || normal == kReferences) {
        return {};
    }
    // "LUTs/film/a.mlut" passes, whereas "LUTs/film/cache/a" and the folder entry
    // "LUTs/film/cache/" have a further '/' after the prefix and fall through to the refusal.
    for (const char* folder : kAllowedFolders) {
        const std::string prefix(folder);
        if (normal == prefix) {
            return {};
        }
        // Files directly in the folder: its cache and subfolders belong to the program.
        if (normal.starts_with(prefix) && normal.size() > prefix.size() &&
            normal.find('/', prefix.size()) == std::string::npos) {
            return {};
        }
    }
    return "outside the LUT folders";
}

expected<BundleInstallReport>
ProfilesBundle::extract(const std::string& bundle_path, const std::string& container_folder,
                        const std::function<void(float)>& progress, const BundleLimits& limits,
                        const std::atomic<bool>* cancelled, const StagedCheck& check) {
    int open_error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(bundle_path.c_str(), ZIP_RDONLY, &open_error));
    if (!archive) {
        return unexpected(failed("Error opening archive: " + bundle_path));
    }
    const auto refused_whole = [](const std::string& why) {
        return unexpected(failed("The bundle is refused: " + why));
    };
    // The whole listing is judged before any byte is unpacked.
    {
        const zip_int64_t listed = zip_get_num_entries(archive.get(), 0);
        if (listed > 0 && static_cast<std::uint64_t>(listed) > limits.entry_count) {
            return refused_whole(std::to_string(listed) + " entries, more than the " +
                                 std::to_string(limits.entry_count) + " allowed");
        }
        std::set<std::string> names;
        for (zip_int64_t i = 0; i < listed; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            // An entry whose name cannot be read is passed over here; the main loop lists it as
            // refused by its index.
            if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
                !(stat.valid & ZIP_STAT_NAME)) {
                continue;
            }
            std::string normal = stat.name;
            std::ranges::replace(normal, '\\', '/');
            // Names are compared after the separators are made alike, so "LUTs\\film\\a" and
            // "LUTs/film/a" count as a repeat. Folder entries may repeat, since creating a folder
            // twice does no harm.
            if (!normal.ends_with('/') && !names.insert(normal).second) {
                return refused_whole(normal + " appears twice");
            }
        }
        if (const std::string overlap = overlap_of_entries(bundle_path); !overlap.empty()) {
            return refused_whole(overlap);
        }
    }
    std::error_code made;
    fs::create_directories(container_folder, made);
    if (made) {
        return unexpected(
            failed("Can't create folder " + container_folder + ": " + made.message()));
    }
    std::string pattern = (fs::path(container_folder) / ".bundle-staging-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return unexpected(failed("Can't create archive temporary folder"));
    }
    const Staging staging{std::string(name.data())};

    BundleInstallReport report;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const zip_uint64_t n = count > 0 ? static_cast<zip_uint64_t>(count) : 0;
    // With 4 entries the step is 25 and `progress` gets 0, 25, 50 and 75; 100 is not sent.
    const float step = n > 0 ? 100.0f / static_cast<float>(n) : 0.0f;
    std::uint64_t accepted_bytes = 0;
    // What the archive could hold at the ratio limit: entries pointing at one stream each pass
    // their own ratio, never this.
    std::error_code unknown;
    const long double archive_bound =
        static_cast<long double>(fs::file_size(bundle_path, unknown)) *
        static_cast<long double>(limits.ratio);
    for (zip_uint64_t i = 0; i < n; ++i) {
        if (cancelled != nullptr && cancelled->load()) {
            return unexpected(failed("Installation cancelled"));
        }
        if (progress) {
            progress(static_cast<float>(i) * step);
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            report.refused.push_back("entry " + std::to_string(i) + ": cannot be read");
            continue;
        }
        const std::string entry_name(stat.name);
        const auto refuse = [&](const std::string& why) {
            report.refused.push_back(entry_name + ": " + why);
        };
        // The name is judged first because the path below is built from it: joining an absolute
        // name with '/' would drop the staging folder from the path.
        if (const std::string why = refusal_of_name(entry_name); !why.empty()) {
            refuse(why);
            continue;
        }
        if (is_link_or_special(archive.get(), i)) {
            refuse("symbolic link or special file");
            continue;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            refuse("encrypted");
            continue;
        }
        std::string relative = entry_name;
        for (char& c : relative) {
            if (c == '\\') {
                c = '/';
            }
        }
        const fs::path target = fs::path(staging.path()) / "files" / relative;
        // Folders are handled before the size checks, which mean nothing for them. They are
        // created in staging alone; the container gets just the folders that its installed files
        // need.
        if (relative.back() == '/') {
            fs::create_directories(target, made);
            if (made) {
                return unexpected(
                    failed("Can't create folder " + target.string() + ": " + made.message()));
            }
            continue;
        }
        if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
            refuse("size unknown");
            continue;
        }
        // These limits rest on the sizes the archive states. copy_entry() then holds the stream to
        // stat.size, so an understated size does not get past them.
        if (stat.size > limits.entry_bytes) {
            refuse("larger than " + std::to_string(limits.entry_bytes) + " bytes");
            continue;
        }
        // Counts the entries copied so far, not the refused ones. An entry over the total is
        // skipped, and a smaller one after it may still fit.
        if (accepted_bytes + stat.size > limits.total_bytes) {
            refuse("the bundle would exceed " + std::to_string(limits.total_bytes) + " bytes");
            continue;
        }
        // With a ratio of 200 and 5 compressed bytes, 1000 bytes pass and 1001 are refused; data
        // said to come from 0 compressed bytes is refused as well. The products are taken in long
        // double because a 64-bit integer could overflow.
        if (stat.size > 0 &&
            static_cast<long double>(stat.size) >
                static_cast<long double>(stat.comp_size) * static_cast<long double>(limits.ratio)) {
            refuse("compression ratio above " + std::to_string(limits.ratio) + ":1");
            continue;
        }
        // A 1 MB archive at ratio 200 may yield 200 MB in total. The check is left out when the
        // archive's size could not be read, as the bound would then be meaningless.
        if (!unknown && static_cast<long double>(accepted_bytes + stat.size) > archive_bound) {
            refuse("the bundle would hold more than " + std::to_string(limits.ratio) +
                   " times its own size");
            continue;
        }
        // A file listed before its folder still gets one.
        fs::create_directories(target.parent_path(), made);
        if (made) {
            return unexpected(failed("Can't create folder " + target.parent_path().string() + ": " +
                                     made.message()));
        }
        std::string reason;
        switch (copy_entry(archive.get(), i, target.string(), stat.size, cancelled, reason)) {
        case Copied::ok:
            accepted_bytes += stat.size;
            report.installed.push_back(relative);
            break;
        case Copied::refused:
            // An earlier entry of the same name was staged at that path and is gone too.
            std::erase(report.installed, relative);
            refuse(reason);
            break;
        case Copied::failed:
            if (reason == "cancelled") {
                return unexpected(failed("Installation cancelled"));
            }
            return unexpected(failed(entry_name + " " + reason));
        }
    }

    // The whole archive was read and is checked whole: only now does the container change.
    std::vector<std::string> moved;
    // Keeps the first place of each name. A name given twice would make move_into_place() fail,
    // because its staged file would already be gone the second time.
    for (const std::string& relative : report.installed) {
        if (std::find(moved.begin(), moved.end(), relative) == moved.end()) {
            moved.push_back(relative);
        }
    }
    if (check) {
        if (const std::string why = check((fs::path(staging.path()) / "files").string(), moved);
            !why.empty()) {
            return refused_whole(why);
        }
    }
    // The last point where a cancellation counts: move_into_place() does not look at the flag, so
    // a move once begun either completes or is undone because of an error.
    if (cancelled != nullptr && cancelled->load()) {
        return unexpected(failed("Installation cancelled"));
    }
    // New files sit under "files" and replaced ones under "previous", so the two sets cannot
    // collide. The replaced files disappear with the staging folder when this function returns.
    const std::string unmoved =
        move_into_place(moved, fs::path(staging.path()) / "files",
                        fs::path(staging.path()) / "previous", container_folder);
    if (!unmoved.empty()) {
        return unexpected(failed("Can't copy directory: " + staging.path() + " -> " +
                                 container_folder + " (" + unmoved + ")"));
    }
    report.installed = std::move(moved);
    return report;
}

} // namespace morvanta::common::profile
