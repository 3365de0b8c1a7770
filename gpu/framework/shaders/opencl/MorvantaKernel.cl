// Root of the one OpenCL program the editor carries: the GPU library first, then the shared
// device helpers and kernels; the build appends every film effect's .cl files after this file
// (film/effects/README.md). The host C preprocessor expands this file at build time, so no
// conditional here may test a macro that only the OpenCL compiler defines.
#include "gpu/framework/shaders/lib/lib.cl"

// The shared kernels and helpers, in dependency order (blank lines keep the formatter from
// sorting them).
#include "gpu/framework/shaders/shared/KernelUtils.cl"

#include "gpu/framework/shaders/shared/GrainUtils.cl"

#include "gpu/framework/shaders/shared/ColorUtils.cl"

#include "gpu/framework/shaders/shared/RgbaStream.cl"

#include "gpu/framework/shaders/shared/EdgesDetector.cl"

#include "gpu/framework/shaders/shared/Convolve2.cl"

#include "gpu/framework/shaders/shared/OutputBlend.cl"

#include "gpu/framework/shaders/shared/Transformation.cl"

#include "gpu/framework/shaders/shared/Overscan.cl"

#include "gpu/framework/shaders/shared/PatchParams.cl"

#include "gpu/framework/shaders/shared/FilmPatch.cl"

#include "gpu/framework/shaders/shared/FalseColor.cl"

#include "gpu/framework/shaders/shared/ClippingColors.cl"

#include "gpu/framework/shaders/shared/GateWeave.cl"

#include "gpu/framework/shaders/shared/OverscanParams.cl"

#include "gpu/framework/shaders/shared/OverscanAssemble.cl"
