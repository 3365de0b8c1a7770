/*
 * Describes the two grains as rows of the effect chain that share one record. The record's type
 * decides which of them draws, 0 for film grain and 1 for scan grain, so at most one is on for a
 * given state. Each row's update passes the state to its kernel and answers whether that grain is
 * on, and its halo repeats the same test. The last function starts the film grain's field early,
 * under the conditions the film row itself applies.
 */
#include "film/effects/grain/grain_row.h"

#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/scan_grain_kernel.h"

namespace morvanta::effects {

// The tag argument only selects the overload; both kernels take the same record.
const states::Grain& inputs(For<FilmGrainKernel>, const State& s) {
    return s.grain_options;
}
const states::Grain& inputs(For<ScanGrainKernel>, const State& s) {
    return s.grain_options;
}

// Only update and halo test enabled and type together. The built condition looks at include alone,
// and active at enabled alone, so active is also true while the scan grain is the chosen type.
Effect film_grain_row() {
    return {
        .id = "grain",
        .name = "FilmGrainKernel",
        .position = 120,
        .record = Record::grain_options,
        .depends = Record::grain_options,
        .built = [](const State& s) { return s.grain_options.include; },
        .make = make<FilmGrainKernel>,
        .initially_on = [](const State& s) { return s.grain_options.type == 0; },
        .update =
            [](Kernel& k, const State& s) {
                // Pushed before the on/off answer, so the kernel receives the current record even
                // while this grain is off.
                push<FilmGrainKernel>(k, s);
                return s.grain_options.enabled && s.grain_options.type == 0;
            },
        .active = [](const State& s) { return s.grain_options.enabled; },
        .switch_on = [](State& s) { s.grain_options.enabled = true; },
        .region = Region::Effect,
        .reads = SideInput::GateMask,
        .take = take_gate_mask<FilmGrainKernel>,
        .halo =
            [](const State& s, int width, int height) {
                const states::Grain& grain = s.grain_options;
                // Keep this test the same as the one in update: a grain that drew while reporting
                // 0 would read neighbouring pixels that its halo does not announce.
                return grain.enabled && grain.type == 0
                           ? FilmGrainKernel::halo(grain, extent(width), extent(height))
                           : 0;
            },
        // Generated for the film's whole canvas in a full frame (seconds). At the far end of its
        // resolution the softening reaches past a texel in the warm-up's small region too, so that
        // its passes are compiled before the first view that softens (a reduced view skips them).
        .warm_up = {.select =
                        [](State& s) {
                            // Set to 0 because update and halo treat any other type as film grain
                            // being off.
                            s.grain_options.type = 0;
                            s.grain_options.resolution_factor.value =
                                s.grain_options.resolution_factor.max;
                        },
                    .once = true}};
}

// Shares the id and the record with the film row and differs from it in name and position. It
// names no gate mask and sets neither active nor switch_on.
Effect scan_grain_row() {
    return {.id = "grain",
            .name = "ScanGrainKernel",
            .position = 130,
            .record = Record::grain_options,
            .depends = Record::grain_options,
            .built = [](const State& s) { return s.grain_options.include; },
            .make = make<ScanGrainKernel>,
            .initially_on = [](const State& s) { return s.grain_options.type == 1; },
            .update =
                [](Kernel& k, const State& s) {
                    push<ScanGrainKernel>(k, s);
                    return s.grain_options.enabled && s.grain_options.type == 1;
                },
            .region = Region::Effect,
            .halo =
                [](const State& s, int width, int height) {
                    const states::Grain& grain = s.grain_options;
                    // The same test as in update, for the same reason as in the film row.
                    return grain.enabled && grain.type == 1
                               ? ScanGrainKernel::halo(grain, extent(width), extent(height))
                               : 0;
                },
            .warm_up = {.select = [](State& s) { s.grain_options.type = 1; }}};
}

void generate_film_grain_ahead(const State& state, const void* queue,
                               const std::shared_ptr<TextureHolder>& picture,
                               const ViewPortHolder* viewport, const std::string& library) {
    const states::Grain& grain = state.grain_options;
    // Joins the film row's built condition with its update condition, since this call does not go
    // through the row. For any other state nothing is generated.
    if (grain.include && grain.enabled && grain.type == 0) {
        FilmGrainKernel::generate_field_ahead(queue, grain, picture, viewport, library);
    }
}

} // namespace morvanta::effects
