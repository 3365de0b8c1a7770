#include "film/effects/bloom/film_bloom_emitter_kernel.h"

#include "gpu/framework/fast_blur.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination)
    : Kernel(command_queue, kKernelName, source, destination, false, "")
    , m_radius(radius) {
    argument_callback = [](CommandEncoder& encoder) {
        encoder.set(std::uint32_t{1}, 2);
        return CommandEncoder::Size{};
    };
}

void FilmBloomInverseMask::process() {
    Kernel::process();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    FastBlur(get_command_queue(), destination, destination, m_radius, get_wait_completed(),
             get_library_path())
        .process();
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_options(options)
    , m_inverse_target(source ? TexturePool::shared().acquire(command_queue, source->get_desc())
                              : nullptr)
    , m_inverse_mask_kernel(std::make_shared<FilmBloomInverseMask>(
          command_queue, options.inverse_mask_radius, destination, m_inverse_target))
    , m_brightness_kernel(std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", nullptr,
                                                   nullptr, wait_until_completed, library_path))
    , m_inverse_blend_kernel(std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask",
                                                      nullptr, nullptr, wait_until_completed,
                                                      library_path)) {
    m_brightness_kernel->argument_callback = [this](CommandEncoder& encoder) {
        encoder.set(m_options.brightness * 2.5f, 2);
        return CommandEncoder::Size::from_texture(m_brightness_kernel->get_destination());
    };
    m_inverse_blend_kernel->argument_callback = [this](CommandEncoder& encoder) {
        encoder.set(m_inverse_target, 2);
        return CommandEncoder::Size::from_texture(m_inverse_blend_kernel->get_destination());
    };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_options.upper_threshold, 2);
    encoder.set(m_options.falloff, 3);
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
    m_inverse_mask_kernel->process(destination, m_inverse_target);
    FastBlur(queue, destination, destination, m_options.glow_radius, get_wait_completed(),
             get_library_path())
        .process();
    m_brightness_kernel->process(destination, m_scratch);
    m_inverse_blend_kernel->process(m_scratch, destination);
}

} // namespace morvanta
