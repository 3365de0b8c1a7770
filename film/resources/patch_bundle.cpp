#include "film/resources/patch_bundle.h"

#include <utility>

namespace morvanta {

PatchBundle::PatchBundle(states::PatchState state, std::vector<std::int32_t> types)
    : data(std::make_shared<const impl::PatchBundleImpl>(
          impl::PatchBundleImpl{std::move(state), std::move(types)})) {}

} // namespace morvanta
