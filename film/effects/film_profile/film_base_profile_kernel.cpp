/*
 * Puts a film profile's three LUTs over the source, or copies the source while the set is
 * incomplete. set_profile keeps the records and fetches the profile through the cache; process
 * then checks the LUT textures at each dispatch and chooses between this kernel and a plain pass.
 */
#include "film/effects/film_profile/film_base_profile_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/profile_key.h"
#include "gpu/kernels/profile_package_path.h"

#include <cmath>

namespace morvanta {

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue,
                                             const states::FilmProfile& record,
                                             const states::ColorSpace& space, std::int32_t option,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path) {
    set_profile(record, space, option);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

void FilmBaseProfileKernel::set_profile(const states::FilmProfile& record,
                                        const states::ColorSpace& space, std::int32_t option) {
    // The copies are made first because the lookup below reads the kept members, and `reference`
    // points into the kept record.
    m_profile_record = record;
    m_space = space;
    m_option = option;
    const states::ProfileRef& reference = m_profile_record.profile;
    m_profile = FilmProfile::from_cache(
        film_profile_cache(), get_command_queue(), profile_package_path(reference),
        reference.get_cache_dir_path(), profile_key(), m_space, m_option);
}

void FilmBaseProfileKernel::process() {
    if (has_luts()) {
        Kernel::process();
        return;
    }
    // A temporary kernel on the same queue and textures, with the same wait flag, does the copy.
    PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "")
        .process();
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
    if (m_profile) {
        for (int position = 0; position < 3; ++position) {
            const std::shared_ptr<CLut>& lut = m_profile->get_clut(position);
            // Positions 0, 1 and 2 bind at arguments 2, 3 and 4. A missing LUT leaves its argument
            // unset, so process calls has_luts before it comes here.
            if (lut && lut->get_texture()) {
                encoder.set(lut->get_texture(), 2 + position);
            }
        }
    }
    const states::FilmProfile& record = m_profile_record;
    encoder.set(record.opacity.mapped(), 5);
    encoder.set(record.iso_index, 6);
    encoder.set(mixing_opacity(record.iso_index), 7);
    encoder.set(record.compression_enabled, 8);
    encoder.set(record.compression_impact.mapped(), 9);
    encoder.set(record.compensate_paper, 10);
}

std::size_t FilmBaseProfileKernel::texels_per_item() const {
    return 16;
}

const std::shared_ptr<FilmProfile>& FilmBaseProfileKernel::get_profile() const {
    return m_profile;
}

const states::FilmProfile& FilmBaseProfileKernel::get_profile_record() const {
    return m_profile_record;
}

float FilmBaseProfileKernel::mixing_opacity(float iso_index) {
    // Squaring makes push and pull alike: 0 gives 1, 0.5 or -0.5 gives about 0.61, and 1 gives
    // about 0.14.
    const float stops = 2.0f * iso_index;
    return std::exp(-0.5f * stops * stops);
}

bool FilmBaseProfileKernel::has_luts() const {
    if (!m_profile) {
        return false;
    }
    // One absent LUT or texture is enough for the copy; no partial mix is made.
    for (int position = 0; position < 3; ++position) {
        const std::shared_ptr<CLut>& lut = m_profile->get_clut(position);
        if (!lut || !lut->get_texture()) {
            return false;
        }
    }
    return true;
}

} // namespace morvanta
