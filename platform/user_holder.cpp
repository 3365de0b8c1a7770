/*
 * Validates the container ids, picks the data root and then forwards calls to the implementation
 * object made in the constructor. The root is the user's own folder or a separate profiles root,
 * depending on which is set and whether the user's own container already holds a film profile
 * file. Only set adds a check of its own before forwarding.
 */
#include "platform/user_holder.h"

#include "platform/data_paths.h"
#include "platform/profile_storage.h"
#include "platform/user_holder_impl.h"
#include "platform/utf8.h"

#include <filesystem>
#include <stdexcept>

namespace morvanta::platform {

namespace {

// A container id is a name, never a path: it must not reach outside the "morvanta" folder.
void check_container_id(const std::string& id, const char* what) {
    // The search finds ".." anywhere, so "a..b" is refused as well as "..".
    bool valid = !id.empty() && id != "." && id.find("..") == std::string::npos;
    for (const char c : id) {
        // Where char is signed, bytes of 0x80 and above would be negative and fail the 0x20 test;
        // the cast lets non-ASCII UTF-8 names through.
        const auto byte = static_cast<unsigned char>(c);
        valid = valid && c != '/' && c != '\\' && byte >= 0x20 && byte != 0x7f;
    }
    if (!valid) {
        throw std::invalid_argument(std::string("invalid ") + what + ": \"" + id + "\"");
    }
}

} // namespace

UserHolder::UserHolder(std::string container_id, std::string previous_container_id, int flags)
    : m_flags(flags) {
    // Both ids are checked before either is used in a path; an empty previous id means there is
    // none and skips the check.
    check_container_id(container_id, "user container id");
    if (!previous_container_id.empty()) {
        check_container_id(previous_container_id, "previous user container id");
    }
    const std::string root = profile_container_root(container_id);
    if (root.empty()) {
        throw std::runtime_error("no data folder for the user container " + container_id);
    }
    m_impl = impl::make_user_holder(container_id, previous_container_id, root,
                                    (flags & kReadOnlyPreferences) != 0);
}

UserHolder::~UserHolder() = default;

const std::string& UserHolder::container_id() const {
    return m_impl->container_id();
}

const std::string& UserHolder::user_name() const {
    return m_impl->user_name();
}

const std::string& UserHolder::user_display_name() const {
    return m_impl->user_display_name();
}

const std::string& UserHolder::container_dir() const {
    return m_impl->container_dir();
}

const std::string& UserHolder::preferences_path() const {
    return m_impl->preferences_path();
}

expected<nlohmann::json> UserHolder::get(const std::string& key) const {
    return m_impl->get(key);
}

Error UserHolder::set(const nlohmann::json& value, const std::string& key) {
    // Refused before the implementation is called, so a read-only holder touches neither the lock
    // nor the file.
    if ((m_flags & kReadOnlyPreferences) != 0) {
        return Error(ErrorCode::read_only, "Preference db is read only");
    }
    return m_impl->set(value, key);
}

Error UserHolder::reload() {
    return m_impl->reload();
}

std::string user_data_root() {
    return resolveUserLocalPath(dataRootSourcesFromEnvironment());
}

std::string profile_container_root(const std::string& container_id) {
    std::string profiles = utf8::getenv("MORVANTA_PROFILES_ROOT");
    std::string own = user_data_root();
    // With one root empty the other is used; with both empty the result is empty, which the
    // constructor turns into its runtime_error.
    if (profiles.empty() || own.empty()) {
        return own.empty() ? profiles : own;
    }
    // With an error_code the check returns false instead of throwing, so a missing or unreachable
    // file selects the profiles root.
    std::error_code missing;
    const bool own_profiles = std::filesystem::is_regular_file(
        std::filesystem::path(own) / "morvanta" / container_id / film::ProfileStorage::kFileName,
        missing);
    return own_profiles ? own : profiles;
}

} // namespace morvanta::platform
