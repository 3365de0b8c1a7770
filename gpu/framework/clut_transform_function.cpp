/*
 * Binds three textures to a conversion kernel and dispatches it from the constructor, so making
 * the object is the whole operation.
 */
#include "gpu/framework/clut_transform_function.h"

namespace morvanta {

CLutTransformFunction::CLutTransformFunction(const void* command_queue,
                                             const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& identity,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
    // The slots are the same for every kernel passed in, with the source last. The grid comes from
    // the destination, so the target's size, not the source's, sets the amount of work.
    execute([&](CommandEncoder& encoder) {
        encoder.set(identity, 0);
        encoder.set(destination, 1);
        encoder.set(source, 2);
        return CommandEncoder::Size::from_texture(destination);
    });
}

} // namespace morvanta
