#include "film/effects/bloom/film_bloom_emitter_kernel.h"

#include "gpu/framework/fast_blur.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace {

std::uint32_t holds_half(const std::shared_ptr<TextureHolder>& texture) {
    return texture && texture->get_desc().pixel_format == TextureDesc::PixelFormat::rgba16float
               ? 1u
               : 0u;
}

} // namespace

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_options(options)
    , m_inverse_target(source ? TexturePool::shared().acquire(command_queue, source->get_desc())
                              : nullptr)
    , m_brightness_kernel(std::make_shared<Kernel>(command_queue, "kernel_glowBrightnessInverse",
                                                   nullptr, nullptr, wait_until_completed,
                                                   library_path)) {
    m_brightness_kernel->argument_callback = [this](CommandEncoder& encoder) {
        const std::shared_ptr<TextureHolder> destination = m_brightness_kernel->get_destination();
        encoder.set(m_options.brightness * 2.5f, 2);
        encoder.set(m_inverse_target, 3);
        encoder.set(holds_half(destination), 4);
        return CommandEncoder::Size::from_texture(destination);
    };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_options.upper_threshold, 2);
    encoder.set(m_options.falloff, 3);
    encoder.set(m_inverse_target, 4);
    encoder.set(holds_half(get_destination()), 5);
}

void FilmBloomEmitterKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source and a destination");
    }
    const void* queue = get_command_queue();
    const TextureDesc desc = source->get_desc();
    // Both are written whole before they are read, so pooled ones from an earlier run serve.
    if (!m_inverse_target || !(m_inverse_target->get_desc() == desc)) {
        m_inverse_target = TexturePool::shared().acquire(queue, desc);
    }
    const TextureDesc out_desc = destination->get_desc();
    if (!m_scratch || !(m_scratch->get_desc() == out_desc)) {
        m_scratch = TexturePool::shared().acquire(queue, out_desc);
    }

    Kernel::process();
    FastBlur(queue, m_inverse_target, m_inverse_target, m_options.inverse_mask_radius,
             get_wait_completed(), get_library_path())
        .process();
    FastBlur(queue, destination, m_scratch, m_options.glow_radius, get_wait_completed(),
             get_library_path())
        .process();
    m_brightness_kernel->process(m_scratch, destination);
}

} // namespace morvanta
