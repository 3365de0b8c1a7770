/*
 * Tells which stream kinds a loaded number may stand for, which load_members asks before it casts,
 * and builds the by-pass space.
 */
#include "core/states/color_space.h"

namespace morvanta::states {

bool ColorSpace::is_stream_space_type(std::int32_t kind) {
    return kind == MVNT_Pass || kind == MVNT_ColorSpace || kind == MVNT_Camera;
}

ColorSpace ColorSpace::pass_through() {
    // Fields not set below keep the defaults of ColorSpace.
    ColorSpace space;
    space.type = MVNT_ColorSpace;
    space.expandable = 0;
    space.transform_func = MVNT_StreamSpace_TransformFunc{};
    space.transform_lut = MVNT_StreamSpace_TransformLut{};
    space.id = "by_pass";
    space.name = "By Pass";
    return space;
}

} // namespace morvanta::states
