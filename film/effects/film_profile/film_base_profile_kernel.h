// Film profile: a film stock's under-, normally and over-exposed 3D LUTs over the image, mixed by
// the push or pull, with the optional paper compensation and highlight compression. Without all
// three LUTs the source is copied. The LUTs are looked up in set_profile, never in process.
#pragma once

#include "core/states/color_space.h"
#include "core/states/film_profile.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/film_profile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class FilmBaseProfileKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_film_profile";

    FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& record,
                          const states::ColorSpace& space, std::int32_t option,
                          const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          bool wait_until_completed, const std::string& library_path);
    ~FilmBaseProfileKernel() override;

    // Keeps copies and takes the record's profile from the film profile cache; dispatches nothing.
    void set_profile(const states::FilmProfile& record, const states::ColorSpace& space,
                     std::int32_t option);
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;
    std::size_t texels_per_item() const override;

    // Null while no profile could be loaded.
    const std::shared_ptr<FilmProfile>& get_profile() const;
    const states::FilmProfile& get_profile_record() const;

    // The weight of the normal LUT for a push or pull of `iso_index` stops: exp(-2 iso^2).
    static float mixing_opacity(float iso_index);

private:
    bool has_luts() const;

    states::FilmProfile m_profile_record;
    states::ColorSpace m_space;
    std::int32_t m_option = 0;
    std::shared_ptr<FilmProfile> m_profile;
};

} // namespace morvanta
