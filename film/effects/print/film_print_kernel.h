// The print stage: applies the print LUT rendered from the state's print record (printing light,
// paper contrast, colour density) and fades it in by an opacity derived from those settings
// ("kernel_film_print", film/effects/print/FilmPrint.cl). Display-referred, [0, 1].
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

namespace impl {
class FilmPrintKernelProfile;
} // namespace impl

class FilmPrintKernel : public Kernel {
public:
    FilmPrintKernel(const void* command_queue, const states::Print& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmPrintKernel() override;

    // Unlike the other film kernels, re-renders the print LUT on the GPU at once.
    void set_state(const states::Print& record);

    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<impl::FilmPrintKernelProfile>& get_profile() const;

    // How far the print LUT is faded in: 1 with print film emulation, else rising quickly from
    // 0 at neutral settings.
    static float opacity(const states::Print& print);

protected:
    // Sixteen texels per work-item (FILM_PRINT_TEXELS in the kernel's code).
    std::size_t texels_per_item() const override;

private:
    void render_pending_lut();

    bool m_lutPending = true;
    states::Print m_record;
    std::shared_ptr<impl::FilmPrintKernelProfile> m_profile;
};

} // namespace morvanta
