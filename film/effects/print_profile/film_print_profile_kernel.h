// The film profile of the print paper: the film profile kernel fed from the state's print media
// record, always without the paper's own highlight compression.
#pragma once

#include "core/states/state.h"
#include "film/effects/film_profile/film_base_profile_kernel.h"

namespace morvanta {

// What the paper's profile reads of the state: the print record's media and the input space.
struct FilmPrintProfileInputs {
    states::FilmProfile print_media;
    states::ColorSpace space;
};
FilmPrintProfileInputs film_print_profile_inputs(const State& state);

class FilmPrintProfileKernel : public FilmBaseProfileKernel {
public:
    FilmPrintProfileKernel(const void* command_queue, const FilmPrintProfileInputs& inputs,
                           const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           bool wait_until_completed, const std::string& library_path);

    // Looks the print media record's profile up again; dispatches nothing.
    void set_state(const FilmPrintProfileInputs& inputs);

    // The print media record as the kernel applies it.
    static states::FilmProfile print_record(const states::FilmProfile& print_media);
};

} // namespace morvanta
