// The POSIX side of the user container: the XDG data home in place of the local application-data
// folder, and the container folder made under the process-wide container lock.
#include "platform/user_holder_impl.h"

#include "platform/utils.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace morvanta::platform {

namespace posix {

namespace {

// Shared by every container object of the process.
std::mutex& container_mutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

class UserHolder final : public impl::UserHolder {
public:
    UserHolder(const std::string& container_id, const std::string& data_root)
        : m_containerId(container_id)
        , m_containerDir((std::filesystem::path(data_root) / "morvanta" / container_id)
                             .lexically_normal()
                             .string()) {
        // lexically_normal keeps a trailing separator of the id; the folder has none.
        while (m_containerDir.size() > 1 && m_containerDir.back() == '/') {
            m_containerDir.pop_back();
        }
        const std::lock_guard lock(container_mutex());
        // Ignored on failure: the first read or open in the container reports it.
        (void)utils::create_directories(m_containerDir);
    }

    const std::string& container_id() const override { return m_containerId; }
    const std::string& container_dir() const override { return m_containerDir; }

private:
    std::string m_containerId;
    std::string m_containerDir;
};

} // namespace posix

namespace impl {

std::shared_ptr<UserHolder> make_user_holder(const std::string& container_id,
                                             const std::string& data_root) {
    return std::make_shared<posix::UserHolder>(container_id, data_root);
}

} // namespace impl

} // namespace morvanta::platform
