/*
 * Gives GPU operations their queue, wait flag and texture allocation. The queue and the flag live
 * in a shared impl::Command that these methods forward to, so a changed flag is seen by whatever
 * else holds that object. New textures are made on the same queue.
 */
#include "gpu/framework/command.h"

#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/texture_holder.h"

namespace morvanta {

Command::Command(const void* command_queue, bool wait_until_completed)
    : m_command(std::make_shared<impl::Command>(command_queue, wait_until_completed)) {}

Command::~Command() = default;

void Command::set_wait_completed(bool wait) {
    m_command->wait_completed = wait;
}

bool Command::get_wait_completed() const {
    return m_command->wait_completed;
}

CommandEncoder::Size Command::get_texture_max_size(TextureDesc::Type type) {
    return m_command->texture_max_size(type);
}

const void* Command::get_command_queue() const {
    return m_command->command_queue();
}

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height,
                                                     std::size_t depth) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.channels = 4;
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    desc.mem_flags = 1;
    // Depth is tested first: 33 x 33 x 33 gives 3D, 512 x 512 x 1 gives 2D and 256 x 1 x 1 gives
    // 1D.
    desc.type = depth >= 2    ? TextureDesc::Type::texture3D
                : height != 1 ? TextureDesc::Type::texture2D
                              : TextureDesc::Type::texture1D;
    return TextureHolder::Make(get_command_queue(), desc);
}

std::shared_ptr<TextureHolder> Command::make_texture_like(const TextureHolder& like) {
    TextureDesc desc = like.get_desc();
    desc.channels = 4;
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    desc.mem_flags = 1;
    // The copied label names the original, not this intermediate.
    desc.label.clear();
    return TextureHolder::Make(get_command_queue(), desc);
}

} // namespace morvanta
