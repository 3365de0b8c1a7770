// Film compression: highlights compressed by a power curve, re-expanded to the white point and
// faded in where the image is bright. Keeps only the state's film compression record.
#pragma once

#include "core/states/film_profile.h"
#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class FilmCompression : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_film_compression";

    FilmCompression(const void* command_queue, const states::FilmCompression& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmCompression() override;

    // Keeps a copy; runs nothing.
    void set_state(const states::FilmCompression& record);
    void setup(CommandEncoder& encoder) override;

protected:
    // Sixteen texels per work-item (COMPRESSION_TEXELS in the kernel's code).
    std::size_t texels_per_item() const override;

private:
    states::FilmCompression m_record;
};

} // namespace morvanta
