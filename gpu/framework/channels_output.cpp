/*
 * Merges channel planes into a destination texture, one dispatch per existing plane. The planes
 * and the transform sit in a shared state object and can be replaced between runs; process uses
 * what is set when it is called. Because each pass rewrites the whole texture while changing one
 * channel, the passes build on each other through a fresh copy of the destination.
 */
#include "gpu/framework/channels_output.h"

#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace impl {

struct ChannelsOutputImpl {
    std::shared_ptr<ChannelsHolder> channels;
    ChannelsTransform transform;
};

} // namespace impl

ChannelsOutput::ChannelsOutput(const void* command_queue,
                               const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels,
                               const ChannelsTransform& transform, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed,
             library_path)
    , m_impl(std::make_shared<impl::ChannelsOutputImpl>(
          impl::ChannelsOutputImpl{channels, transform})) {}

ChannelsOutput::~ChannelsOutput() = default;

void ChannelsOutput::process() {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::runtime_error("ChannelsOutput has no destination texture");
    }
    // Only a missing holder is an error. A holder whose planes are all null passes this check, and
    // the loop then leaves the destination as it was.
    if (!m_impl->channels) {
        throw std::runtime_error("ChannelsOutput has no channel planes to merge");
    }
    const ChannelsTransform& t = m_impl->transform;
    // 0 here clears the curve flag of all channels below, whatever the transform asks for per
    // channel.
    const std::uint32_t at_merge = t.transform_at_merge ? 1u : 0u;
    // The kernel keeps three channels of each texel and replaces one; it reads them from a copy,
    // since one image must not be bound as two arguments.
    TextureDesc copy_desc = destination->get_desc();
    copy_desc.mem_flags = 1;
    for (int i = 0; i < 4; ++i) {
        const std::shared_ptr<MemoryHolder>& plane = m_impl->channels->get_plane(i);
        if (!plane) {
            continue;
        }
        // The copy must be taken inside the loop. With planes 0 and 1, the second pass reads a
        // copy that already holds the merged channel 0; one copy made before the loop would bring
        // the old channel 0 back.
        const auto before =
            TextureHolder::Make(get_command_queue(), copy_desc, destination->get_memory(), true);
        const auto width = static_cast<std::int32_t>(m_impl->channels->get_width(i));
        const auto height = static_cast<std::int32_t>(m_impl->channels->get_height(i));
        execute([&](CommandEncoder& encoder) {
            encoder.set(before, 0);
            encoder.set(destination, 1);
            encoder.set(plane, 2);
            encoder.set(width, 3);
            encoder.set(height, 4);
            encoder.set(std::int32_t{i}, 5);
            encoder.set(t.slope(i), 6);
            encoder.set(t.offset(i), 7);
            encoder.set(t.transform[i] * at_merge, 8);
            encoder.set(static_cast<std::int32_t>(t.direction), 9);
            encoder.set(static_cast<std::int32_t>(t.trtype), 10);
            // The range is that of the destination, not of the plane, since each texel has to be
            // written. The plane's own size goes in as arguments 3 and 4.
            return CommandEncoder::Size::from_texture(destination);
        });
    }
}

void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {
    // The base class is given null, so a source passed by a caller is not kept alive here.
    Kernel::set_source(nullptr);
}

void ChannelsOutput::set_transform(const ChannelsTransform& transform) {
    m_impl->transform = transform;
}

void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) {
    m_impl->channels = channels;
}

const ChannelsTransform& ChannelsOutput::get_transform() const {
    return m_impl->transform;
}

} // namespace morvanta
