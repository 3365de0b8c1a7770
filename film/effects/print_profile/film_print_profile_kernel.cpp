#include "film/effects/print_profile/film_print_profile_kernel.h"

#include "gpu/framework/shader_types.h"

namespace morvanta {

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, print_record(state), state.input.space, MVNT_None,
                            source, destination, wait_until_completed, library_path) {}

void FilmPrintProfileKernel::set_state(const State& state) {
    set_profile(print_record(state), state.input.space, MVNT_None);
}

states::FilmProfile FilmPrintProfileKernel::print_record(const State& state) {
    states::FilmProfile record = state.print_options.print_media;
    record.compression_enabled = false;
    return record;
}

} // namespace morvanta
