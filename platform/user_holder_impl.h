// The implementation side of UserHolder: the portable interface the facade forwards to and the
// two hooks each system file provides. Included only by the platform library's sources.
#pragma once

#include <memory>
#include <string>

namespace morvanta::platform::impl {

class UserHolder {
public:
    virtual ~UserHolder() = default;
    virtual const std::string& container_id() const = 0;
    virtual const std::string& container_dir() const = 0;
};

std::shared_ptr<UserHolder> make_user_holder(const std::string& container_id,
                                             const std::string& data_root);

} // namespace morvanta::platform::impl
