/*
 * Ties the base film profile kernel to the state's film record and input colour space.
 * film_profile_inputs copies both out of the state, and the constructor and set_state pass them to
 * the base, each with the option fixed to MVNT_None.
 */
#include "film/effects/film_profile/film_profile_kernel.h"

#include "gpu/framework/shader_types.h"

namespace morvanta {

FilmProfileInputs film_profile_inputs(const State& state) {
    return {state.film, state.input.space};
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const FilmProfileInputs& inputs,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, inputs.film, inputs.space, MVNT_None, source,
                            destination, wait_until_completed, library_path) {}

void FilmProfileKernel::set_state(const FilmProfileInputs& inputs) {
    set_profile(inputs.film, inputs.space, MVNT_None);
}

} // namespace morvanta
