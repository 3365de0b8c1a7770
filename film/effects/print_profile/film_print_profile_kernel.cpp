/*
 * Runs the base film profile kernel on the print media record with compression forced off;
 * construction and later updates pass through the same record filter, so both apply the same
 * settings.
 */
#include "film/effects/print_profile/film_print_profile_kernel.h"

#include "gpu/framework/shader_types.h"

namespace morvanta {

// Copies both values, so the inputs do not depend on the State staying alive.
FilmPrintProfileInputs film_print_profile_inputs(const State& state) {
    return {state.print_options.print_media, state.input.space};
}

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue,
                                               const FilmPrintProfileInputs& inputs,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, print_record(inputs.print_media), inputs.space,
                            MVNT_None, source, destination, wait_until_completed, library_path) {}

void FilmPrintProfileKernel::set_state(const FilmPrintProfileInputs& inputs) {
    set_profile(print_record(inputs.print_media), inputs.space, MVNT_None);
}

// Works on a copy: the caller's record keeps its own compression flag. Being static, it can run in
// the constructor's initializer list before the base exists.
states::FilmProfile FilmPrintProfileKernel::print_record(const states::FilmProfile& print_media) {
    states::FilmProfile record = print_media;
    record.compression_enabled = false;
    return record;
}

} // namespace morvanta
