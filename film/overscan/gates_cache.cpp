#include "film/overscan/gates_cache.h"

#include "core/states/dev_trace.h"
#include "core/states/hash.h"
#include "film/resources/gate_geometry.h"
#include "gpu/framework/command.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_input.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace morvanta::impl {

namespace {

std::size_t texture_bytes(const std::shared_ptr<TextureHolder>& texture) {
    return texture ? texture->get_desc().length() : 0;
}

std::size_t split_bytes(const GateCacheEntry& split) {
    if (const auto* gate = std::get_if<std::shared_ptr<OverscanSplit>>(&split)) {
        return texture_bytes((*gate)->left) + texture_bytes((*gate)->right) +
               texture_bytes((*gate)->top) + texture_bytes((*gate)->bottom);
    }
    return texture_bytes(std::get<std::shared_ptr<PerfSplit>>(split)->texture);
}

} // namespace

TextureDesc clamp_to_max_size(const TextureDesc& desc, std::size_t max_width,
                              std::size_t max_height) {
    TextureDesc out = desc;
    if (out.width == 0 || out.height == 0 || (out.width <= max_width && out.height <= max_height)) {
        return out;
    }
    const double shrink =
        std::min(static_cast<double>(max_width) / static_cast<double>(out.width),
                 static_cast<double>(max_height) / static_cast<double>(out.height));
    out.width = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::floor(static_cast<double>(out.width) * shrink)), 1,
        max_width);
    out.height = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::floor(static_cast<double>(out.height) * shrink)), 1,
        max_height);
    return out;
}

gates_cache::gates_cache()
    : gates_cache(std::random_device{}()) {}

gates_cache::gates_cache(std::uint64_t seed)
    : m_engine(seed) {}

void gates_cache::set_bundle(const std::shared_ptr<OverscanBundleDefinition>& definition) {
    if (!definition) {
        return;
    }
    const std::scoped_lock lock(m_mutex);
    if (m_bundle && fnv1a_64(m_bundle->id) == fnv1a_64(definition->id)) {
        return;
    }
    m_bundle = definition;
    rebuild();
}

void gates_cache::set_state(const states::Overscan& record) {
    const std::scoped_lock lock(m_mutex);
    if (m_state == record) {
        return;
    }
    m_state = record;
    rebuild();
}

std::uint64_t gates_cache::generation() const {
    const std::scoped_lock lock(m_mutex);
    return m_rebuilds;
}

void gates_cache::rebuild() {
    ++m_rebuilds;
    m_gate_index = -1;
    m_perforation_index = 0;
    m_splits.clear();
    if (!m_bundle) {
        return;
    }
    const auto distribution = [](std::size_t count) -> std::shared_ptr<Distribution> {
        if (count == 0) {
            return nullptr;
        }
        return std::make_shared<Distribution>(0, static_cast<int>(count) - 1);
    };
    try {
        const GateImageDefinition& shape = m_bundle->find_shape(m_state.gate_shape_id);
        m_gate_index_distribution = distribution(shape.image_count());
        // "OFF" draws the positive strips at zero opacity; they are still made, so that a
        // record whose perforations start off still has its gate drawn.
        const GateImageDefinition& family = m_state.perforation_mode == 0
                                                ? m_bundle->perforation_negative
                                                : m_bundle->perforation_positive;
        m_perforation_index_distribution = distribution(family.image_count());
    } catch (const std::runtime_error& e) {
        dev_trace("GateCache exception: %s", e.what());
    }
}

std::shared_ptr<OverscanSplit> gates_cache::get_gate(const void* command_queue,
                                                     const TextureDesc& target, bool perforation) {
    std::shared_ptr<OverscanBundleDefinition> bundle;
    std::optional<states::Overscan> state;
    int variant = 0;
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_gate_index_distribution) {
            return nullptr;
        }
        int i = (*m_gate_index_distribution)(m_engine);
        if (i == m_gate_index && m_bundle) {
            try {
                const std::size_t count = m_bundle->find_shape(m_state.gate_shape_id).image_count();
                if (count > 0) {
                    i = static_cast<int>((static_cast<std::size_t>(m_gate_index) + 1) % count);
                }
            } catch (const std::runtime_error& e) {
                dev_trace("GateCache exception: %s", e.what());
            }
        }
        if (m_state.static_gate && m_gate_index >= 0) {
            variant = m_gate_index;
        } else {
            m_gate_index = i;
            variant = i;
        }
        bundle = m_bundle;
        state.emplace(m_state);
    }
    return build_gate_split(bundle, *state, command_queue, target, perforation, variant);
}

std::shared_ptr<PerfSplit> gates_cache::get_perforation(const void* command_queue,
                                                        const TextureDesc& target,
                                                        bool perforation) {
    std::shared_ptr<OverscanBundleDefinition> bundle;
    std::optional<states::Overscan> state;
    int variant = 0;
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_gate_index_distribution || !m_perforation_index_distribution || !m_bundle) {
            return nullptr;
        }
        int i = (*m_perforation_index_distribution)(m_engine);
        if (i == m_perforation_index) {
            const std::size_t count = m_state.perforation_mode == 0
                                          ? m_bundle->perforation_negative.image_count()
                                          : m_bundle->perforation_positive.image_count();
            if (count > 0) {
                i = static_cast<int>((static_cast<std::size_t>(m_perforation_index) + 1) % count);
            }
        }
        m_perforation_index = i;
        variant = i;
        bundle = m_bundle;
        state.emplace(m_state);
    }
    return build_perforation_split(bundle, *state, command_queue, target, perforation, variant);
}

std::shared_ptr<OverscanSplit>
gates_cache::build_gate_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                              const states::Overscan& state, const void* command_queue,
                              const TextureDesc& target, bool perforation, int index) {
    if (!bundle || index < 0) {
        return nullptr;
    }
    const GateImageDefinition* shape = nullptr;
    try {
        shape = &bundle->find_shape(state.gate_shape_id);
    } catch (const std::runtime_error& e) {
        dev_trace("GateCache exception: %s", e.what());
        return nullptr;
    }
    if (static_cast<std::size_t>(index) >= shape->image_count()) {
        return nullptr;
    }
    const EncodedImage image = shape->images->images[static_cast<std::size_t>(index)];
    if (image.empty()) {
        return nullptr;
    }
    const GateCacheKey key =
        gate_key(false, command_queue, target, perforation, index, *bundle, image, false);
    if (auto found = cached<OverscanSplit>(key)) {
        return found;
    }

    std::shared_ptr<TextureHolder> texture = decode(command_queue, image);
    if (!texture) {
        return nullptr;
    }
    texture = fit_to_target(texture, bundle, state, target, perforation);
    if (!texture) {
        return nullptr;
    }
    if (state.flip) {
        texture = TextureHolder::Flip(texture, FlipHorizontal);
    }
    if (state.gate_defocus.value > 0.0f) {
        const float reference = static_cast<float>(shape->state.extent);
        const float shrink = std::max(reference / static_cast<float>(texture->get_width()),
                                      reference / static_cast<float>(texture->get_height()));
        FastBlur blur(texture->get_command_queue(), texture, texture,
                      state.gate_defocus.mapped() / shrink, 1, false, std::string());
        blur.process();
    }

    auto split = std::make_shared<OverscanSplit>();
    split->desc = texture->get_desc();
    const float width = static_cast<float>(split->desc.width);
    const float c = static_cast<float>(static_cast<std::size_t>(std::floor(0.75f * width))) / width;
    split->left = TextureHolder::Crop(texture, 0.0f, c, 0.0f, 0.0f);
    split->right = TextureHolder::Crop(texture, c, 0.0f, 0.0f, 0.0f);
    split->top = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.0f, 0.75f);
    split->bottom = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.75f, 0.0f);
    if (!split->left || !split->right || !split->top || !split->bottom) {
        return nullptr;
    }

    return store(key, split);
}

std::shared_ptr<PerfSplit>
gates_cache::build_perforation_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                     const states::Overscan& state, const void* command_queue,
                                     const TextureDesc& target, bool perforation, int index) {
    if (!bundle || index < 0) {
        return nullptr;
    }
    const bool negative = state.perforation_mode == 0;
    const GateImageDefinition& family =
        negative ? bundle->perforation_negative : bundle->perforation_positive;
    if (static_cast<std::size_t>(index) >= family.image_count()) {
        return nullptr;
    }
    const EncodedImage image = family.images->images[static_cast<std::size_t>(index)];
    if (image.empty()) {
        return nullptr;
    }
    const GateCacheKey key =
        gate_key(true, command_queue, target, perforation, index, *bundle, image, negative);
    if (auto found = cached<PerfSplit>(key)) {
        return found;
    }

    std::shared_ptr<TextureHolder> texture = decode(command_queue, image);
    if (!texture) {
        return nullptr;
    }
    auto split = std::make_shared<PerfSplit>();
    split->texture = fit_to_target(texture, bundle, state, target, perforation);
    if (!split->texture) {
        return nullptr;
    }
    FastBlur blur(split->texture->get_command_queue(), split->texture, split->texture, 1.3f, 0,
                  false, std::string());
    blur.process();

    return store(key, split);
}

GateCacheKey gates_cache::gate_key(bool strip, const void* command_queue, const TextureDesc& target,
                                   bool perforation, int index,
                                   const OverscanBundleDefinition& bundle,
                                   const EncodedImage& image, bool negative) {
    return {strip,
            reinterpret_cast<std::uintptr_t>(command_queue),
            target.width,
            target.height,
            perforation,
            index,
            fnv1a_64(bundle.id),
            image.size(),
            negative};
}

template <class Split>
std::shared_ptr<Split> gates_cache::cached(const GateCacheKey& key) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_splits.find(key);
    return found ? std::get<std::shared_ptr<Split>>(*found) : nullptr;
}

template <class Split>
std::shared_ptr<Split> gates_cache::store(const GateCacheKey& key,
                                          const std::shared_ptr<Split>& split) {
    const std::scoped_lock lock(m_mutex);
    // Another thread may have stored the same key meanwhile; the newer one replaces it.
    return std::get<std::shared_ptr<Split>>(m_splits.insert(key, split, split_bytes(split)));
}

std::shared_ptr<TextureHolder> gates_cache::decode(const void* command_queue,
                                                   const EncodedImage& image) {
    morvanta::TextureInput input(command_queue, TextureDesc::PixelFormat::rgba32float);
    const Error error = input.load_from_data(image.data(), image.size());
    if (error.code.value() != 0) {
        dev_trace(" **** Gate patch cache error: image buffer is not VALID. message = %s",
                  error.message().c_str());
        return nullptr;
    }
    return input.get_texture();
}

std::shared_ptr<TextureHolder>
gates_cache::fit_to_target(const std::shared_ptr<TextureHolder>& texture,
                           const std::shared_ptr<OverscanBundleDefinition>& bundle,
                           const states::Overscan& state, const TextureDesc& target,
                           bool perforation) {
    if (texture->get_height() == target.height) {
        return texture;
    }
    TextureDesc desc = gate_image_desc(*bundle, state, target, texture->get_desc(), perforation);
    // A scale read from a preset must not ask the device for more than it holds.
    morvanta::Command device(texture->get_command_queue(), false);
    const auto largest = device.get_texture_max_size(TextureDesc::Type::texture2D);
    desc = clamp_to_max_size(desc, largest.width, largest.height);
    if (desc.width == 0 || desc.height == 0) {
        return nullptr;
    }
    auto fitted = TextureHolder::Make(texture->get_command_queue(), desc);
    ResampleKernel resample(texture->get_command_queue(), texture, fitted, MVNT_Bilinear, false,
                            std::string());
    resample.process();
    return fitted;
}

void gates_cache::set_byte_budget(std::size_t bytes) {
    const std::scoped_lock lock(m_mutex);
    m_splits.set_budget(bytes);
}

std::size_t gates_cache::byte_budget() const {
    const std::scoped_lock lock(m_mutex);
    return m_splits.budget();
}

std::size_t gates_cache::bytes() const {
    const std::scoped_lock lock(m_mutex);
    return m_splits.bytes();
}

std::shared_ptr<gates_cache>& gates_cache_instance() {
    static std::shared_ptr<gates_cache> cache = std::make_shared<gates_cache>();
    return cache;
}

} // namespace morvanta::impl
