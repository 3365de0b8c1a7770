// Renders the print transform of the state's print record into a 65-cell 3D LUT on the GPU
// ("kernel_film_print_lut", film/effects/print/FilmPrint.cl). Owned by FilmPrintKernel.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class CLut;
class CLut3DIdentity;

namespace impl {

class FilmPrintKernelProfile : public morvanta::Kernel {
public:
    static constexpr std::size_t kLutSize = 65;

    FilmPrintKernelProfile(const void* command_queue, const states::Print& record,
                           bool wait_until_completed, const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    // Renders from the identity cube into the print LUT, or takes the cube rendered earlier on
    // this queue for the same print settings, or one an earlier process stored in the data
    // root's LUT cache: the textures given are ignored.
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    void setup(CommandEncoder& encoder) override;

    void set_state(const states::Print& record);
    const std::shared_ptr<CLut>& get_print_lut() const;

    // The file of the data root's LUT cache that holds the cube of `record` on the queue's
    // device; empty for settings no key holds.
    static std::string stored_cube_path(const void* command_queue, const states::Print& record);

    // The printing light within the stops the curve tables cover (a stored preset may carry
    // more); not a number counts as no change.
    static float bounded_exposure(float exposure);
    // A print density that keeps the contrast curves' exponent 1 / density finite.
    static float bounded_print_density(float print_density);

private:
    states::Print m_record;
    std::shared_ptr<CLut3DIdentity> m_identity;
    // None before the first process.
    std::shared_ptr<CLut> m_printLut;
    // Set while the print LUT is a cube the cache holds, or none yet: it must never be rendered
    // over.
    bool m_printLutShared = false;
};

} // namespace impl
} // namespace morvanta
