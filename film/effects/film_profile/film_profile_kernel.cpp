#include "film/effects/film_profile/film_profile_kernel.h"

#include "gpu/framework/shader_types.h"

namespace morvanta {

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, MVNT_None, source,
                            destination, wait_until_completed, library_path) {}

void FilmProfileKernel::set_state(const State& state) {
    set_profile(state.film, state.input.space, MVNT_None);
}

} // namespace morvanta
