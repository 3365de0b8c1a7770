// One damage kind of the patch repository: its definition and the type values it belongs to.
// Immutable once made; shared by the repository and the passes that draw from it.
#pragma once

#include "core/states/film_damage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {

struct PatchBundleImpl {
    states::PatchState state;
    std::vector<std::int32_t> types;
    // TODO(damage image banks): the kind's images by size class join here with the banks.
};

} // namespace impl

class PatchBundle {
public:
    PatchBundle(states::PatchState state, std::vector<std::int32_t> types);

    // The kind's definition, which the damage record and the damage panel copy.
    const states::PatchState& definition() const { return data->state; }
    std::vector<std::int32_t> types() const { return data->types; }

private:
    std::shared_ptr<const impl::PatchBundleImpl> data;
};

} // namespace morvanta
