/*
 * Sorts a bank of encoded pictures into classes by pixel count, evens out the class lengths and
 * shuffles them, then answers lookups by class and index. All the building happens in the
 * implementation's constructor; the handle class shares the finished object as const, so copies of
 * a bundle see the same order. A separate function lays a stored kind over its definition.
 */
#include "film/resources/patch_bundle.h"

#include "core/states/dev_trace.h"
#include "core/states/hash.h"
#include "film/resources/png_header.h"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

namespace morvanta {

namespace impl {

PatchBundleImpl::PatchBundleImpl(states::PatchState state_, const ImageBank& bank,
                                 std::int32_t image_tag, std::vector<std::int32_t> types_,
                                 std::uint64_t cap, std::uint32_t shuffle_seed)
    : state(std::move(state_))
    , types(std::move(types_))
    , max_images_per_size(cap) {
    // Taken from the member, since the parameter state_ has already been moved from.
    const std::uint64_t key = fnv1a_64(state.id);
    // Each file is read once; the passes below reuse what its header said.
    std::vector<std::shared_ptr<const states::PatchImage>> readable;
    for (const std::vector<std::uint8_t>& file : bank) {
        const expected<PngHeader> header = read_png_header(file);
        if (!header) {
            dev_trace("PatchControllerImpl error: %s", header.error().message().c_str());
            continue;
        }
        auto image = std::make_shared<states::PatchImage>();
        image->bundle_key = key;
        image->data = file;
        image->width = header->width;
        image->height = header->height;
        image->channels = 4;
        image->image_tag = image_tag;
        readable.push_back(std::move(image));
    }
    // Walks the pictures in bank order and passes over classes that have reached the cap. The cap
    // is read on each call, so the first pass uses the caller's limit and later passes the lowered
    // one.
    const auto fill_pass = [&] {
        for (const auto& image : readable) {
            auto& list = images[image->width * image->height];
            if (list.size() < max_images_per_size) {
                list.push_back(image);
            }
        }
    };
    fill_pass();
    std::uint64_t largest = 0;
    for (const auto& [size, list] : images) {
        largest = std::max<std::uint64_t>(largest, list.size());
    }
    max_images_per_size = std::min(max_images_per_size, largest);
    // Every class holds at least one picture, so each pass brings every short class closer.
    const auto short_class = [&] {
        return std::any_of(images.begin(), images.end(), [&](const auto& entry) {
            return entry.second.size() < max_images_per_size;
        });
    };
    // With classes of 5 and 3 pictures and a cap of 512, the cap drops to 5 and one more pass adds
    // the first two pictures of the short class again. A repeat is another pointer to the same
    // picture, not a second copy of its data.
    while (short_class()) {
        fill_pass();
    }
    std::random_device device;
    for (auto& [size, list] : images) {
        // A fresh engine for each class makes a seeded order depend on the seed and the class's
        // own list, not on the classes shuffled before it.
        std::mt19937 engine(shuffle_seed != 0 ? shuffle_seed : device());
        std::shuffle(list.begin(), list.end(), engine);
        sizes.push_back(size);
    }
}

} // namespace impl

PatchBundle::PatchBundle(states::PatchState state, const ImageBank& images, std::int32_t image_tag,
                         std::vector<std::int32_t> types, std::uint64_t max_images_per_size,
                         std::uint32_t shuffle_seed)
    : data(std::make_shared<const impl::PatchBundleImpl>(std::move(state), images, image_tag,
                                                         std::move(types), max_images_per_size,
                                                         shuffle_seed)) {}

std::uint64_t PatchBundle::image_count(std::uint64_t size) const {
    const auto found = data->images.find(size);
    return found == data->images.end() ? 0 : found->second.size();
}

const std::shared_ptr<const states::PatchImage>& PatchBundle::get_image(std::uint64_t size,
                                                                        std::uint64_t index) const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::shared_ptr<const states::PatchImage> empty;
    const auto found = data->images.find(size);
    if (found == data->images.end() || found->second.empty()) {
        return empty;
    }
    // Index 7 in a class of 5 gives picture 2. The check above keeps the divisor from being 0.
    return found->second[index % found->second.size()];
}

states::PatchState with_definition(const states::PatchState& stored,
                                   const states::PatchState& definition) {
    states::PatchState kind = definition;
    kind.enabled = stored.enabled;
    kind.name = stored.name;
    kind.id = stored.id;
    // Only the value and its range are copied; whatever else the mapped value holds stays as the
    // definition set it.
    const auto slider = [](const states::MappedValue& from, states::MappedValue& to) {
        to.value = from.value;
        to.min = from.min;
        to.max = from.max;
    };
    slider(stored.amount, kind.amount);
    slider(stored.negative_balance, kind.negative_balance);
    slider(stored.size_balance, kind.size_balance);
    slider(stored.opacity, kind.opacity);
    slider(stored.scale, kind.scale);
    slider(stored.chromaticity, kind.chromaticity);
    return kind;
}

} // namespace morvanta
