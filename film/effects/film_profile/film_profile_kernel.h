// The film profile of the negative stock: the film profile kernel fed from the state's film
// record and input colour space.
#pragma once

#include "core/states/state.h"
#include "film/effects/film_profile/film_base_profile_kernel.h"

namespace morvanta {

// What the negative's profile reads of the state: the film record and the input space.
struct FilmProfileInputs {
    states::FilmProfile film;
    states::ColorSpace space;
};
FilmProfileInputs film_profile_inputs(const State& state);

class FilmProfileKernel : public FilmBaseProfileKernel {
public:
    FilmProfileKernel(const void* command_queue, const FilmProfileInputs& inputs,
                      const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);

    // Looks the film record's profile up again; dispatches nothing.
    void set_state(const FilmProfileInputs& inputs);
};

} // namespace morvanta
