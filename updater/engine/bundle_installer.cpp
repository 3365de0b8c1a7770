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
#include <system_error>

namespace morvanta::common::profile {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAllowedFolders[] = {"LUTs/film/", "LUTs/print/", "LUTs/camera/"};
constexpr const char* kReferences = "LUTs/references.json";

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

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
    ~Staging() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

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

Copied copy_entry(zip_t* archive, zip_uint64_t index, const std::string& target,
                  std::uint64_t declared, const std::atomic<bool>* cancelled, std::string& reason) {
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        reason = std::string("cannot be read: ") + zip_strerror(archive);
        return Copied::refused;
    }
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::string("cannot be staged: ") + std::strerror(errno);
        return Copied::failed;
    }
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
    if (std::fclose(out) != 0 && outcome == Copied::ok) {
        reason = std::string("cannot be staged: ") + std::strerror(errno);
        outcome = Copied::failed;
    }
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

} // namespace

std::string ProfilesBundle::refusal_of_name(const std::string& name) {
    if (name.empty()) {
        return "empty name";
    }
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

expected<BundleInstallReport> ProfilesBundle::extract(const std::string& bundle_path,
                                                      const std::string& container_folder,
                                                      const std::function<void(float)>& progress,
                                                      const BundleLimits& limits,
                                                      const std::atomic<bool>* cancelled) {
    int open_error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(bundle_path.c_str(), ZIP_RDONLY, &open_error));
    if (!archive) {
        return unexpected(failed("Error opening archive: " + bundle_path));
    }
    std::error_code made;
    fs::create_directories(container_folder, made);
    if (made) {
        return unexpected(
            failed("Can't create folder " + container_folder + ": " + made.message()));
    }
    std::string pattern = (fs::path(container_folder) / ".bundle-staging-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return unexpected(failed("Can't create archive temporary folder"));
    }
    const Staging staging{std::string(name.data())};

    BundleInstallReport report;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const zip_uint64_t n = count > 0 ? static_cast<zip_uint64_t>(count) : 0;
    const float step = n > 0 ? 100.0f / static_cast<float>(n) : 0.0f;
    std::uint64_t accepted_bytes = 0;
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
        const fs::path target = fs::path(staging.path()) / relative;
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
        if (stat.size > limits.entry_bytes) {
            refuse("larger than " + std::to_string(limits.entry_bytes) + " bytes");
            continue;
        }
        if (accepted_bytes + stat.size > limits.total_bytes) {
            refuse("the bundle would exceed " + std::to_string(limits.total_bytes) + " bytes");
            continue;
        }
        if (stat.size > 0 &&
            static_cast<long double>(stat.size) >
                static_cast<long double>(stat.comp_size) * static_cast<long double>(limits.ratio)) {
            refuse("compression ratio above " + std::to_string(limits.ratio) + ":1");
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

    // The whole archive was read: only now does the container change.
    std::vector<std::string> moved;
    for (const std::string& relative : report.installed) {
        if (std::find(moved.begin(), moved.end(), relative) != moved.end()) {
            continue;
        }
        const fs::path from = fs::path(staging.path()) / relative;
        const fs::path to = fs::path(container_folder) / relative;
        fs::create_directories(to.parent_path(), made);
        if (!made) {
            fs::rename(from, to, made);
        }
        if (made) {
            return unexpected(failed("Can't copy directory: " + staging.path() + " -> " +
                                     container_folder + " (" + made.message() + ")"));
        }
        moved.push_back(relative);
    }
    report.installed = std::move(moved);
    return report;
}

} // namespace morvanta::common::profile
