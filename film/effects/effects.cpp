/*
 * Collects the rows from the effect folders into the single table that the rest of the chain code
 * reads. The table is built on the first call to chain() and shared by later calls. A new stage
 * needs its header and its entry here; without the entry it is missing from the halo sum, the
 * activity check and the "every effect on" state.
 */
#include "film/effects/effects.h"

#include "film/effects/bloom/bloom_row.h"
#include "film/effects/ca_reduction/ca_reduction_row.h"
#include "film/effects/camera_profile/camera_profile_row.h"
#include "film/effects/color_head/color_head_row.h"
#include "film/effects/damage/damage_row.h"
#include "film/effects/expand/expand_row.h"
#include "film/effects/film_compression/film_compression_row.h"
#include "film/effects/film_profile/film_profile_row.h"
#include "film/effects/grain/grain_row.h"
#include "film/effects/halation/halation_row.h"
#include "film/effects/halation_bloom/halation_bloom_row.h"
#include "film/effects/overscan_row.h"
#include "film/effects/print/print_row.h"
#include "film/effects/print_profile/print_profile_row.h"
#include "film/effects/saturation/saturation_row.h"
#include "film/effects/source_boost/source_boost_row.h"
#include "film/effects/stream_transform_rows.h"
#include "film/effects/vignette/vignette_row.h"
#include "film/effects/white_balance/white_balance_row.h"

namespace morvanta::effects {

std::span<const Effect> chain() {
    // A local static is initialised once, even with concurrent first callers. If chain_of throws,
    // it stays uninitialised and the next call tries again. List order matters only between rows
    // of equal position, as chain_of sorts the rest.
    static const std::vector<Effect> rows = chain_of({
        input_transform_row(),
        source_boost_row(),
        camera_profile_row(),
        ca_reduction_row(),
        white_balance_row(),
        film_compression_row(),
        halation_bloom_row(),
        halation_row(),
        bloom_row(),
        vignette_row(),
        overscan_row(),
        film_grain_row(),
        scan_grain_row(),
        print_row(),
        film_normalize_row(),
        film_profile_row(),
        print_profile_row(),
        print_log_row(),
        expand_row(),
        color_head_row(),
        damage_row(),
        saturation_row(),
        output_transform_row(),
    });
    // The span owns nothing; it stays valid because the static vector is never changed and lives
    // until the program exits.
    return rows;
}

} // namespace morvanta::effects
