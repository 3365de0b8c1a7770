// Delivers the user container a run works in: the container named on the command line, under
// the data root. It delivers once per start and nothing when the container cannot be had.
#pragma once

#include "core/rx/subject.h"
#include "updater/app/fetcher_state.h"

#include <string>

namespace morvanta::updater {

struct StartRequest {
    std::string container_id;
    std::string licence_name;
    std::string root_path;
    bool sign_with_user_id = true;
};

class ContainerProvider {
public:
    rx::Observable<platform::fetcher::ContainerRecord> containers() const {
        return m_containers.observable();
    }
    // Checks that the container can be opened, then delivers it. The failure otherwise, with
    // nothing delivered.
    Error start(const StartRequest& request);

private:
    rx::PublishSubject<platform::fetcher::ContainerRecord> m_containers;
};

} // namespace morvanta::updater
