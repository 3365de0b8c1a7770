#include "platform/user_holder.h"

#include "platform/data_paths.h"
#include "platform/user_holder_impl.h"

#include <filesystem>
#include <stdexcept>

namespace morvanta::platform {

namespace {

void check_container_id(const std::string& id) {
    const std::filesystem::path path(id);
    bool valid = !id.empty() && id.find('\0') == std::string::npos && path.is_relative() &&
                 !path.has_root_name();
    for (const auto& part : path) {
        valid = valid && part != "." && part != "..";
    }
    if (!valid) {
        throw std::invalid_argument("invalid user container id: \"" + id + "\"");
    }
}

} // namespace

UserHolder::UserHolder(std::string container_id, int flags)
    : m_flags(flags) {
    check_container_id(container_id);
    const std::string root = user_data_root();
    if (root.empty()) {
        throw std::runtime_error("no data folder for the user container " + container_id);
    }
    m_impl = impl::make_user_holder(container_id, root);
}

UserHolder::~UserHolder() = default;

const std::string& UserHolder::container_id() const {
    return m_impl->container_id();
}

const std::string& UserHolder::container_dir() const {
    return m_impl->container_dir();
}

std::string user_data_root() {
    return resolveUserLocalPath(dataRootSourcesFromEnvironment());
}

} // namespace morvanta::platform
