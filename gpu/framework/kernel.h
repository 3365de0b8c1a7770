// A Function that reads a source texture and writes a destination texture: argument 0 is the
// source, 1 the destination (0 when there is no source), the kernel's own arguments from 2 on.
#pragma once

#include "gpu/framework/function.h"
#include "gpu/framework/view_port_holder.h"

#include <memory>
#include <string>

namespace morvanta {

namespace impl {
struct Kernel;
} // namespace impl

class Kernel : public Function {
public:
    Kernel(const void* command_queue, const std::string& kernel_name,
           const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    ~Kernel() override;

    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    // Runs the kernel once over the destination's extent (the source's without one).
    virtual void process();
    // Binds the kernel's own arguments; the base runs `argument_callback` when it is set.
    virtual void setup(CommandEncoder& encoder);
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
    virtual std::shared_ptr<ViewPortHolder> get_viewport() const;
    // The extent for a kernel with neither texture; the base throws.
    virtual CommandEncoder::Size get_encoder_size();

    void set_viewport(const std::shared_ptr<ViewPortHolder>& viewport);

    // Set by an owner that runs a plain Kernel as a sub-kernel; its returned size is ignored.
    ArgumentCallback argument_callback;

protected:
    // Texels along x one work-item of the kernel handles: process() dispatches that many times
    // fewer across. 1 unless the kernel's code says otherwise.
    virtual std::size_t texels_per_item() const;

private:
    std::shared_ptr<impl::Kernel> m_kernel;
};

} // namespace morvanta
