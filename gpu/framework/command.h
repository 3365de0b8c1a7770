// Every GPU operation is a Command bound to one OpenCL command queue (an untyped pointer here).
// Any thread may make and run commands; one object is not run from two threads at once.
#pragma once

#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/texture_desc.h"

#include <cstddef>
#include <memory>

namespace morvanta {

namespace impl {
struct Command;
} // namespace impl

struct TextureHolder;

class Command : public std::enable_shared_from_this<Command> {
public:
    Command(const void* command_queue, bool wait_until_completed);
    // A copy would share the back end (and its kernel's arguments) with the original.
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command();

    // With the flag set, every dispatch waits for its kernel to complete before returning.
    virtual void set_wait_completed(bool wait);
    virtual bool get_wait_completed() const;
    // The largest texture the device accepts for the type.
    virtual CommandEncoder::Size get_texture_max_size(TextureDesc::Type type);

    // The queue, for sub-kernels, textures and buffers made on the same queue.
    const void* get_command_queue() const;
    // An rgba32float texture, read-write: 3D when depth >= 2, else 2D when height != 1, else 1D.
    std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height,
                                                std::size_t depth);
    // An rgba32float texture, read-write, of the size and type of `like`: an intermediate for a
    // kernel that reads it as `like` is read, so one-row 2D images stay 2D.
    std::shared_ptr<TextureHolder> make_texture_like(const TextureHolder& like);

protected:
    std::shared_ptr<impl::Command> m_command;
};

} // namespace morvanta
