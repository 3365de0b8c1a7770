/*
 * Splits the source texture into one float plane per channel. process creates the planes when
 * there are none, then tries split_together, which fills them all in one dispatch, and otherwise
 * runs one dispatch per plane. The size, transform, planes and cached second function live in one
 * shared state object; set_source drops planes that no longer fit, and the next process makes them
 * anew.
 */
#include "gpu/framework/channels_input.h"

#include "gpu/framework/function.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>

namespace morvanta {

namespace impl {

struct ChannelsInputImpl {
    ChannelsDesc desc;
    std::array<bool, 4> enabled{};
    std::shared_ptr<ChannelsHolder> channels;
    ChannelsTransform transform;
    // Splits every plane in one read of the source when they share one size.
    std::shared_ptr<morvanta::Function> together;
};

} // namespace impl

ChannelsInput::ChannelsInput(const void* command_queue,
                             const std::shared_ptr<TextureHolder>& source,
                             const ChannelsTransform& transform,
                             const std::array<ChannelsDesc::Scale, 4>& scale,
                             const std::array<bool, 4>& enabled, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", source, nullptr, wait_until_completed,
             library_path)
    , m_impl(std::make_shared<impl::ChannelsInputImpl>()) {
    // A missing source counts as 0 x 0. process returns before it makes planes from that size, and
    // set_source fills in the real one later.
    m_impl->desc.width = source ? source->get_width() : 0;
    m_impl->desc.height = source ? source->get_height() : 0;
    m_impl->desc.scale = scale;
    m_impl->enabled = enabled;
    m_impl->transform = transform;
}

ChannelsInput::~ChannelsInput() = default;

void ChannelsInput::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source) {
        return;
    }
    // The planes are reused from run to run, so each run overwrites what the previous one left in
    // them.
    if (!m_impl->channels) {
        m_impl->channels = ChannelsHolder::Make(get_command_queue(), m_impl->desc, m_impl->enabled);
    }
    const ChannelsTransform& t = m_impl->transform;
    // Used as a factor on the per-channel flags: 0 switches the curve off for all channels, 1
    // leaves each flag as it was set.
    const std::uint32_t at_split = t.transform_at_split ? 1u : 0u;
    if (split_together(source, at_split)) {
        return;
    }
    // Reached when the planes differ in size or when fewer than two exist. With no planes at all,
    // each pass is skipped and nothing is dispatched.
    for (int i = 0; i < 4; ++i) {
        const std::shared_ptr<MemoryHolder>& plane = m_impl->channels->get_plane(i);
        if (!plane) {
            continue;
        }
        const auto width = static_cast<std::int32_t>(m_impl->channels->get_width(i));
        const auto height = static_cast<std::int32_t>(m_impl->channels->get_height(i));
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(plane, 1);
            encoder.set(width, 2);
            encoder.set(height, 3);
            encoder.set(std::int32_t{i}, 4);
            encoder.set(t.slope(i), 5);
            encoder.set(t.offset(i), 6);
            encoder.set(t.transform[i] * at_split, 7);
            encoder.set(static_cast<std::int32_t>(t.direction), 8);
            encoder.set(static_cast<std::int32_t>(t.trtype), 9);
            // One work-item per plane texel, not per source texel, so a half-size plane costs a
            // quarter of the dispatch.
            return CommandEncoder::Size{static_cast<std::size_t>(width),
                                        static_cast<std::size_t>(height), 1};
        });
    }
}

// Compares each existing plane with the first one found and collects a bit per plane. It returns
// false before dispatching anything, so the caller can still fill all planes one by one.
bool ChannelsInput::split_together(const std::shared_ptr<TextureHolder>& source,
                                   std::uint32_t at_split) {
    const ChannelsHolder& channels = *m_impl->channels;
    std::uint32_t mask = 0;
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        if (!channels.get_plane(i)) {
            continue;
        }
        if (first < 0) {
            first = i;
        } else if (channels.get_width(i) != channels.get_width(first) ||
                   channels.get_height(i) != channels.get_height(first)) {
            return false;
        }
        mask |= 1u << i;
    }
    // A single plane gains nothing from the joint kernel: channel 2 alone gives first 2 and mask
    // 4, which equals 1 << 2. The test for no plane must come first, because shifting by -1 is
    // undefined.
    if (first < 0 || mask == (1u << first)) {
        return false;
    }
    // Created on first need and kept, so a split that never has two planes of equal size does not
    // create this function.
    if (!m_impl->together) {
        m_impl->together = std::make_shared<morvanta::Function>(
            get_command_queue(), "image_to_planes", get_wait_completed(), get_library_path());
    }
    // The function outlives a single run, so it has to pick up a wait setting changed since it was
    // made.
    m_impl->together->set_wait_completed(get_wait_completed());
    const ChannelsTransform& t = m_impl->transform;
    const auto width = static_cast<std::int32_t>(channels.get_width(first));
    const auto height = static_cast<std::int32_t>(channels.get_height(first));
    const std::array<std::uint32_t, 4> transform{
        t.transform[0] * at_split, t.transform[1] * at_split, t.transform[2] * at_split,
        t.transform[3] * at_split};
    m_impl->together->execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        for (int i = 0; i < 4; ++i) {
            // Each of the four plane arguments needs a buffer, so a channel without one borrows
            // the first plane while its mask bit stays clear. With planes 0 and 2 only, arguments
            // 1 to 4 get planes 0, 0, 2, 0 and the mask is 5.
            encoder.set(channels.get_plane(channels.get_plane(i) ? i : first), 1 + i);
        }
        encoder.set(width, 5);
        encoder.set(height, 6);
        encoder.set(mask, 7);
        encoder.set(t.slope, 8);
        encoder.set(t.offset, 9);
        encoder.set(transform, 10);
        encoder.set(static_cast<std::int32_t>(t.direction), 11);
        encoder.set(static_cast<std::int32_t>(t.trtype), 12);
        return CommandEncoder::Size{static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(height), 1};
    });
    return true;
}

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
    m_impl->desc.width = source ? source->get_width() : 0;
    m_impl->desc.height = source ? source->get_height() : 0;
    if (m_impl->channels) {
        const ChannelsDesc held = m_impl->channels->get_desc();
        if (held.width != m_impl->desc.width || held.height != m_impl->desc.height) {
            // Only this object's reference is dropped. A caller that still holds the result of
            // get_channels keeps the old planes, and must call get_channels again after the next
            // run to see the new ones.
            m_impl->channels.reset();
        }
    }
}

void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {
    // Passes null on whatever the caller gave, so the base class never holds a destination set
    // through here.
    Kernel::set_destination(nullptr);
}

void ChannelsInput::set_transform(const ChannelsTransform& transform) {
    m_impl->transform = transform;
}

const ChannelsTransform& ChannelsInput::get_transform() const {
    return m_impl->transform;
}

std::shared_ptr<ChannelsHolder> ChannelsInput::get_channels() const {
    return m_impl->channels;
}

} // namespace morvanta
