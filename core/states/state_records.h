// Every part record of the State under the name its JSON stores it by, found through the State's
// own serialise function: a record added to the State reaches every visitor with no list to keep.
#pragma once

#include "core/states/state.h"

#include <cereal/cereal.hpp>

#include <type_traits>

namespace morvanta::states {

namespace detail {

// Takes the members the State hands an archive; the plain flags are not records.
template <class Visit>
struct RecordArchive {
    Visit& visit;

    template <class... Members>
    void operator()(Members&&... members) {
        (one(members), ...);
    }

    template <class T>
    void one(const cereal::NameValuePair<T>& member) {
        if constexpr (std::is_class_v<std::remove_cvref_t<T>>) {
            visit(member.name, member.value);
        }
    }
};

} // namespace detail

// Calls `visit(name, record)` for each record of `state` that the newest version stores.
template <class Visit>
void for_each_state_record(State& state, Visit&& visit) {
    detail::RecordArchive<Visit> archive{visit};
    state.serialize(archive, class_version::kState);
}

// The same over a State that is only read; `visit` gets each record const.
template <class Visit>
void for_each_state_record(const State& state, Visit&& visit) {
    auto reading = [&visit](const char* name, const auto& record) { visit(name, record); };
    // Serialising to an archive reads the members and changes nothing.
    for_each_state_record(const_cast<State&>(state), reading);
}

} // namespace morvanta::states
