// Root of the one OpenCL program the editor carries: the GPU library first, then the effects.
// The host C preprocessor expands this file at build time, so no conditional here may test a
// macro that only the OpenCL compiler defines.
#include "gpu/framework/shaders/lib/lib.cl"

// The effects, in dependency order (blank lines keep the formatter from sorting them).
#include "gpu/framework/shaders/shared/KernelUtils.cl"

#include "gpu/framework/shaders/shared/GrainUtils.cl"

#include "gpu/framework/shaders/shared/ExposureThreshold.cl"

#include "film/effects/ca_reduction/CAReduction.cl"

#include "gpu/framework/shaders/shared/RgbaStream.cl"

#include "gpu/framework/shaders/shared/HostStream.cl"

#include "gpu/framework/shaders/shared/EdgesDetector.cl"

#include "gpu/framework/shaders/shared/Convolve2.cl"

#include "film/effects/film_profile/CLutNormalize.cl"

#include "film/effects/film_profile/FilmProfile.cl"

#include "film/effects/camera_profile/CameraProfile.cl"

#include "film/effects/expand/FilmExpand.cl"

#include "film/effects/print/FilmPrint.cl"

#include "film/effects/print/PrintContrast.cl"

#include "film/effects/white_balance/WhiteBalance.cl"

#include "film/effects/saturation/FilmSaturation.cl"

#include "film/effects/color_head/ColorHead.cl"

#include "film/effects/film_compression/FilmCompression.cl"

#include "gpu/framework/shaders/shared/OutputBlend.cl"

#include "gpu/framework/shaders/shared/ColorChecker.cl"

#include "film/effects/source_boost/SourceBoost.cl"

#include "gpu/framework/shaders/shared/Transformation.cl"

#include "gpu/framework/shaders/shared/Overscan.cl"

#include "film/effects/grain/FilmGrain.cl"

#include "film/effects/grain/ScanGrain.cl"

#include "film/effects/vignette/Vignette.cl"

#include "gpu/framework/shaders/shared/PatchParams.cl"

#include "gpu/framework/shaders/shared/FilmPatch.cl"

#include "film/effects/damage/FilmDamage.cl"

#include "film/effects/halation/FilmHalation.cl"

#include "film/effects/bloom/FilmBloomEmitter.cl"

#include "film/effects/bloom/FilmBloom.cl"

#include "film/effects/halation_bloom/HalationBloomMixer.cl"

#include "gpu/framework/shaders/shared/FalseColor.cl"

#include "gpu/framework/shaders/shared/ClippingColors.cl"

#include "gpu/framework/shaders/shared/GateWeave.cl"

#include "gpu/framework/shaders/shared/OverscanParams.cl"

#include "gpu/framework/shaders/shared/OverscanAssemble.cl"
