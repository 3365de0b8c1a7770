// The POSIX side of the user container: the account's name from the user database, the XDG data
// home in place of the local application-data folder, an owner-only folder and preferences file,
// and an fcntl lock on a file beside the preferences (the preferences file itself is replaced by
// rename, so it cannot carry the lock) that keeps the editor's and the updater's
// read-modify-writes apart.
#include "platform/user_holder_impl.h"

#include "platform/msgpack.h"
#include "platform/utf8.h"
#include "platform/utils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <random>
#include <vector>

namespace morvanta::platform {

namespace posix {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared by every container object of the process.
std::mutex& container_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct Account {
    std::string name;
    std::string display_name;
};

Account account() {
    Account found;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr) {
        if (result->pw_name != nullptr) {
            found.name = result->pw_name;
        }
        // The full name is the first comma-separated field of the comment.
        if (result->pw_gecos != nullptr) {
            const std::string gecos = result->pw_gecos;
            found.display_name = gecos.substr(0, gecos.find(','));
        }
    }
    const std::string user = utf8::getenv("USER");
    if (found.name.empty()) {
        found.name = user.empty() ? "unnamed person" : user;
    }
    if (found.display_name.empty()) {
        found.display_name = result != nullptr && result->pw_name != nullptr ? found.name : user;
    }
    return found;
}

// The container folder readable by its owner only; its parents as the umask makes them.
Error create_container_dir(const std::string& dir) {
    const std::filesystem::path path(dir);
    if (const Error parents = utils::create_directories(path.parent_path().string());
        parents.code) {
        return parents;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error(ErrorCode::failed, std::strerror(errno));
    }
    return {};
}

// Holds an fcntl lock on the lock file for its life: shared for reading, exclusive for writing.
// Without a lock file (a folder that is not writable) nothing is held.
class FileLock {
public:
    FileLock(const std::string& path, bool exclusive) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 && !exclusive) {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (m_fd < 0) {
            return;
        }
        struct flock range {};
        range.l_type = exclusive ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        while (::fcntl(m_fd, F_SETLKW, &range) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (m_fd >= 0) {
            ::close(m_fd); // releases the lock
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Writes the bytes to a new owner-only file beside the target, flushes it to the disk and
// renames it over the target. False, with the target as it was, when any step fails.
bool replace_owner_only(const std::string& target, const Bytes& bytes) {
    std::random_device random;
    const std::string temporary =
        target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The repair of files a text-mode writer once damaged: CR CR LF back to CR LF.
bool repair_line_ends(Bytes& bytes) {
    Bytes repaired;
    repaired.reserve(bytes.size());
    bool changed = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i + 2 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\r' &&
            bytes[i + 2] == '\n') {
            changed = true;
            continue; // the second CR and the LF follow
        }
        repaired.push_back(bytes[i]);
    }
    if (changed) {
        bytes = std::move(repaired);
    }
    return changed;
}

} // namespace

class UserHolder final : public impl::UserHolder {
public:
    UserHolder(const std::string& container_id, const std::string& previous_container_id,
               const std::string& data_root, bool read_only)
        : m_containerId(container_id)
        , m_containerDir((std::filesystem::path(data_root) / "morvanta" / container_id).string())
        , m_preferencesPath(m_containerDir + "/preferences.json")
        , m_lockPath(m_preferencesPath + ".lock")
        , m_readOnly(read_only) {
        const Account found = account();
        m_userName = found.name;
        m_userDisplayName = found.display_name;

        const std::lock_guard lock(container_mutex());
        // Ignored on failure: the first read reports it.
        (void)create_container_dir(m_containerDir);
        if (!previous_container_id.empty()) {
            migrate((std::filesystem::path(data_root) / previous_container_id / "preferences.json")
                        .string());
        }
    }

    const std::string& container_id() const override { return m_containerId; }
    const std::string& user_name() const override { return m_userName; }
    const std::string& user_display_name() const override { return m_userDisplayName; }
    const std::string& container_dir() const override { return m_containerDir; }
    const std::string& preferences_path() const override { return m_preferencesPath; }

    expected<nlohmann::json> get(const std::string& key) const override {
        const std::lock_guard lock(container_mutex());
        const FileLock shared(m_lockPath, false);
        try {
            expected<nlohmann::json> document = read(m_preferencesPath);
            if (!document) {
                return document;
            }
            if (document->is_object()) {
                if (const auto found = document->find(key); found != document->end()) {
                    return *found;
                }
            }
            return nlohmann::json();
        } catch (const std::exception& error) {
            return unexpected(Error(ErrorCode::read_only, error.what()));
        }
    }

    Error set(const nlohmann::json& value, const std::string& key) override {
        const std::lock_guard lock(container_mutex());
        const FileLock exclusive(m_lockPath, true);
        try {
            expected<nlohmann::json> document = read(m_preferencesPath);
            if (!document) {
                return document.error();
            }
            if (document->is_null()) {
                *document = nlohmann::json::object();
            }
            // A stored document that is not an object throws here and is reported.
            (*document)[key] = value;
            if (!replace_owner_only(m_preferencesPath, nlohmann::json::to_msgpack(*document))) {
                return Error(ErrorCode::not_found,
                             format_error_text("file %s could not be opened or found",
                                               m_preferencesPath.c_str()));
            }
            return {};
        } catch (const std::exception& error) {
            return Error(ErrorCode::read_only, error.what());
        }
    }

    Error reload() override {
        const std::lock_guard lock(container_mutex());
        const FileLock shared(m_lockPath, false);
        const expected<nlohmann::json> document = read(m_preferencesPath);
        return document ? Error() : document.error();
    }

private:
    // The document of the file: null when it is missing or empty. Throws when it does not decode,
    // after the line-end repair has been tried.
    expected<nlohmann::json> read(const std::string& path) const {
        if (utils::check_access(m_containerDir, 4).code) {
            if (m_readOnly) {
                return unexpected(Error(
                    ErrorCode::file_access_failed,
                    format_error_text("dir %s could not be created", m_containerDir.c_str())));
            }
            if (const Error made = create_container_dir(m_containerDir); made.code) {
                return unexpected(
                    Error(ErrorCode::file_access_failed,
                          format_error_text("dir %s could not be created: %s",
                                            m_containerDir.c_str(), made.message().c_str())));
            }
        }
        utf8::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            return nlohmann::json();
        }
        Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) {
            return nlohmann::json();
        }
        try {
            return decode_msgpack(bytes);
        } catch (const std::exception&) {
            // Only a file that does not decode as it is gets the repair, and the repair is kept
            // only when it decodes.
            Bytes repaired = bytes;
            if (!repair_line_ends(repaired)) {
                throw;
            }
            nlohmann::json document = decode_msgpack(repaired);
            if (!m_readOnly && path == m_preferencesPath) {
                replace_owner_only(path, repaired);
            }
            return document;
        }
    }

    // Copies the previous container's preferences when this container has none. A previous file
    // that cannot be read or decoded is left alone and nothing is copied.
    void migrate(const std::string& old_path) {
        if (utils::check_access(m_preferencesPath, 4).code.value() == 0 ||
            utils::check_access(old_path, 4).code.value() != 0) {
            return;
        }
        const FileLock exclusive(m_lockPath, true);
        try {
            const expected<nlohmann::json> document = read(old_path);
            if (document) {
                replace_owner_only(m_preferencesPath, nlohmann::json::to_msgpack(*document));
            }
        } catch (const std::exception&) {
        }
    }

    std::string m_containerId;
    std::string m_userName;
    std::string m_userDisplayName;
    std::string m_containerDir;
    std::string m_preferencesPath;
    std::string m_lockPath;
    bool m_readOnly;
};

} // namespace posix

namespace impl {

std::shared_ptr<UserHolder> make_user_holder(const std::string& container_id,
                                             const std::string& previous_container_id,
                                             const std::string& data_root, bool read_only) {
    return std::make_shared<posix::UserHolder>(container_id, previous_container_id, data_root,
                                               read_only);
}

} // namespace impl

} // namespace morvanta::platform
