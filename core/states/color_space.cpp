#include "core/states/color_space.h"

#include <string>

namespace morvanta::states {

MVNT_StreamSpace_Type ColorSpace::stream_space_type(std::int32_t kind) {
    switch (kind) {
    case MVNT_Pass:
    case MVNT_ColorSpace:
    case MVNT_Camera:
        return static_cast<MVNT_StreamSpace_Type>(kind);
    default:
        throw cereal::Exception("Unknown colour space type " + std::to_string(kind));
    }
}

ColorSpace ColorSpace::pass_through() {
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
