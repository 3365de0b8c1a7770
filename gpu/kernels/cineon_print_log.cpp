/*
 * Wraps the two built-in film-log LUTs in one colour space and hands out a reference to that
 * single object. Only descriptors are copied from the tables; the cells are reached through their
 * pointers.
 */
#include "gpu/kernels/cineon_print_log.h"

#include "gpu/kernels/cineon_tables.h"

namespace morvanta::kernels {

namespace {

MVNT_LutParameters lut_parameters(const LutDescriptor& table) {
    MVNT_LutParameters lut;
    lut.enabled = table.enabled;
    lut.size = table.size;
    lut.channels = table.channels;
    lut.data = table.data;
    return lut;
}

states::ColorSpace make_cineon_print_log() {
    const std::array<LutDescriptor, 2>& tables = cineon_lut_descriptors();
    states::ColorSpace space;
    space.type = MVNT_ColorSpace;
    space.expandable = 0;
    // The default transform function is the identity: unit matrices, curves zero and off.
    space.transform_func = MVNT_StreamSpace_TransformFunc{};
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward = lut_parameters(tables[kCineonForward]);
    space.transform_lut.inverse = lut_parameters(tables[kCineonInverse]);
    space.id = "cineon_print_log";
    space.name = "Cineon Film Log";
    return space;
}

} // namespace

const states::ColorSpace& cineon_print_log() {
    // Initialisation of a local static runs once even when several threads arrive together, so
    // callers need no lock of their own.
    static const states::ColorSpace space = make_cineon_print_log();
    return space;
}

} // namespace morvanta::kernels
