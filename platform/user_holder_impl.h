// The implementation side of UserHolder: the portable interface the facade forwards to and the
// hook each system file provides. Included only by the platform library's sources.
#pragma once

#include "core/states/expected.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace morvanta::platform::impl {

class UserHolder {
public:
    virtual ~UserHolder() = default;
    virtual const std::string& container_id() const = 0;
    virtual const std::string& user_name() const = 0;
    virtual const std::string& user_display_name() const = 0;
    virtual const std::string& container_dir() const = 0;
    virtual const std::string& preferences_path() const = 0;
    virtual expected<nlohmann::json> get(const std::string& key) const = 0;
    virtual Error set(const nlohmann::json& value, const std::string& key) = 0;
    virtual Error reload() = 0;
};

std::shared_ptr<UserHolder> make_user_holder(const std::string& container_id,
                                             const std::string& previous_container_id,
                                             const std::string& data_root, bool read_only);

} // namespace morvanta::platform::impl
