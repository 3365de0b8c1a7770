// One damage kind of the patch repository: its definition, the type values it belongs to and its
// pictures grouped into size classes (width x height), each class in its own random order.
// Immutable once made; shared by the repository and the passes that draw from it, which read it
// from any thread without a lock.
#pragma once

#include "core/states/film_damage.h"
#include "film/resources/damage_image_banks.h"
#include "film/resources/patch_image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {

struct PatchBundleImpl {
    states::PatchState state;
    std::vector<std::int32_t> types;
    // Size class (texels) to its pictures.
    std::map<std::uint64_t, std::vector<std::shared_ptr<const states::PatchImage>>> images;
    // The class keys, ascending.
    std::vector<std::uint64_t> sizes;
    std::uint64_t max_images_per_size = 512;

    // Takes at most `max_images_per_size` pictures per class in bank order, lowers the cap to
    // the largest class, tops up short classes with their own pictures again, then shuffles
    // every class with its own seed: `shuffle_seed`, or when that is 0 one from the system's
    // random source. A picture whose file is broken is skipped with a trace.
    PatchBundleImpl(states::PatchState state, const ImageBank& bank, std::int32_t image_tag,
                    std::vector<std::int32_t> types, std::uint64_t max_images_per_size,
                    std::uint32_t shuffle_seed);
};

} // namespace impl

class PatchBundle {
public:
    static constexpr std::uint64_t kMaxImagesPerSize = 512;

    // A `shuffle_seed` other than 0 orders every class alike in every process, so that a test's
    // seeded patch draws pick the same pictures.
    PatchBundle(states::PatchState state, const ImageBank& images, std::int32_t image_tag,
                std::vector<std::int32_t> types,
                std::uint64_t max_images_per_size = kMaxImagesPerSize,
                std::uint32_t shuffle_seed = 0);

    // The kind's definition, which the damage record and the damage panel copy.
    const states::PatchState& definition() const { return data->state; }
    std::vector<std::int32_t> types() const { return data->types; }
    // Class keys (width x height), smallest first.
    std::vector<std::uint64_t> sizes() const { return data->sizes; }
    // 0 for a size without a class.
    std::uint64_t image_count(std::uint64_t size) const;
    // Picture `index` modulo the class's count; an empty pointer for a size without pictures.
    const std::shared_ptr<const states::PatchImage>& get_image(std::uint64_t size,
                                                               std::uint64_t index) const;

private:
    std::shared_ptr<const impl::PatchBundleImpl> data;
};

// A kind as it is drawn: the switch, names and slider values that `stored` carries, over its
// kind's definition, which alone gives what a document never holds (the amount factor, the
// reference size, the scale, warp and turn flags and the ends the sliders map to). A document
// may list its kinds in any order, or only some of them.
states::PatchState with_definition(const states::PatchState& stored,
                                   const states::PatchState& definition);

} // namespace morvanta
