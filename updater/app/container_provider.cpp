#include "updater/app/container_provider.h"

#include "platform/user_holder.h"

#include <exception>

namespace morvanta::updater {

Error ContainerProvider::start(const StartRequest& request) {
    try {
        // Opening the preferences proves the id is a name and the data root exists.
        platform::UserHolder holder(request.container_id, "", 0);
        (void)holder.container_dir();
    } catch (const std::exception& failure) {
        return Error(make_error_code(ErrorCode::failed), failure.what());
    }
    m_containers.on_next({request.container_id, ""});
    return {};
}

} // namespace morvanta::updater
