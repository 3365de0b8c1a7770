// Root of the one OpenCL program the editor carries: the GPU library first, then the effects.
// The host C preprocessor expands this file at build time, so no conditional here may test a
// macro that only the OpenCL compiler defines.
#include "gpu/framework/shaders/lib/lib.cl"

// The effects, in dependency order (blank lines keep the formatter from sorting them).
#include "gpu/framework/shaders/shared/KernelUtils.cl"

#include "gpu/framework/shaders/shared/GrainUtils.cl"

#include "gpu/framework/shaders/shared/ExposureThreshold.cl"

#include "gpu/framework/shaders/shared/CAReduction.cl"

#include "gpu/framework/shaders/shared/RgbaStream.cl"

#include "gpu/framework/shaders/shared/HostStream.cl"

#include "gpu/framework/shaders/shared/EdgesDetector.cl"

#include "gpu/framework/shaders/shared/Convolve2.cl"

#include "gpu/framework/shaders/shared/CLutNormalize.cl"

#include "gpu/framework/shaders/shared/FilmProfile.cl"

#include "gpu/framework/shaders/shared/CameraProfile.cl"

#include "gpu/framework/shaders/shared/FilmExpand.cl"

#include "gpu/framework/shaders/shared/FilmPrint.cl"

#include "gpu/framework/shaders/shared/PrintContrast.cl"

#include "gpu/framework/shaders/shared/WhiteBalance.cl"

#include "gpu/framework/shaders/shared/FilmSaturation.cl"

#include "gpu/framework/shaders/shared/ColorHead.cl"

#include "gpu/framework/shaders/shared/FilmCompression.cl"

#include "gpu/framework/shaders/shared/OutputBlend.cl"

#include "gpu/framework/shaders/shared/ColorChecker.cl"

#include "gpu/framework/shaders/shared/SourceBoost.cl"

#include "gpu/framework/shaders/shared/Transformation.cl"

#include "gpu/framework/shaders/shared/Overscan.cl"

#include "gpu/framework/shaders/shared/FilmGrain.cl"

#include "gpu/framework/shaders/shared/ScanGrain.cl"

#include "gpu/framework/shaders/shared/Vignette.cl"

#include "gpu/framework/shaders/shared/PatchParams.cl"

#include "gpu/framework/shaders/shared/FilmPatch.cl"

#include "gpu/framework/shaders/shared/FilmDamage.cl"

#include "gpu/framework/shaders/shared/FilmHalation.cl"

#include "gpu/framework/shaders/shared/FilmBloomEmitter.cl"

#include "gpu/framework/shaders/shared/FilmBloom.cl"

#include "gpu/framework/shaders/shared/HalationBloomMixer.cl"

#include "gpu/framework/shaders/shared/FalseColor.cl"

#include "gpu/framework/shaders/shared/ClippingColors.cl"

#include "gpu/framework/shaders/shared/GateWeave.cl"

#include "gpu/framework/shaders/shared/OverscanParams.cl"

#include "gpu/framework/shaders/shared/OverscanAssemble.cl"
