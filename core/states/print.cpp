/*
 * Turns the print medium's compression off after its FilmProfile defaults are in place.
 */
#include "core/states/print.h"

namespace morvanta::states {

Print::Print() {
    print_media.compression_enabled = false;
}

} // namespace morvanta::states
