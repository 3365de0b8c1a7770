// The film chain of one render: a State's include flags decide which colour, tone and texture
// kernels are built, in a fixed order; update pushes the State into them and switches them by
// the State's enabled flags. Built anew for every render; one thread at a time.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/framework/view_port_holder.h"
#include "pipeline/film_chain.h"

#include <memory>
#include <string>

namespace morvanta {
class SourceBoost;
class FilmCompression;
class CameraProfileKernel;
class CAReductionKernel;
class WBKernel;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class FilmExpandKernel;
class FilmPrintKernel;
class FilmSaturationKernel;
class ColorHeadKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class HalationKernel;
class FilmBloomKernel;
class HalationBloomMixer;
class VignetteKernel;
class FilmDamageKernel;
class OverscanKernel;
} // namespace morvanta

namespace morvanta::processor {

class Base : public FilmChain {
public:
    // Every kernel gets the queue, wait flag and library path and no textures: the filter binds
    // them when it runs. A kernel constructor's exception ends the construction.
    Base(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Base() override;

    // May be empty (a full-frame render). Set before update.
    void set_viewport_holder(const std::shared_ptr<ViewPortHolder>& viewport);
    // Never adds or removes a kernel.
    void update(const State& state);

private:
    void build(const State& state, const void* queue, bool wait, const std::string& library);
    void with_viewport(Kernel& kernel, const State& state) const;
    // The listeners hand the gate's latest mask on; they capture only this object.
    const std::shared_ptr<TextureHolder>& overscan_mask() const;

    std::shared_ptr<StreamTransform> m_inputTransform;
    std::shared_ptr<StreamTransform> m_outputTransform;
    std::shared_ptr<StreamTransform> m_printLogTransform;
    std::shared_ptr<SourceBoost> m_sourceBoost;
    std::shared_ptr<FilmCompression> m_filmCompression;
    std::shared_ptr<CameraProfileKernel> m_cameraProfile;
    std::shared_ptr<CAReductionKernel> m_caReduction;
    std::shared_ptr<WBKernel> m_whiteBalance;
    std::shared_ptr<FilmGrainKernel> m_grain;
    std::shared_ptr<ScanGrainKernel> m_scanGrain;
    std::shared_ptr<HalationKernel> m_halation;
    std::shared_ptr<FilmBloomKernel> m_bloom;
    std::shared_ptr<HalationBloomMixer> m_halationBloom;
    std::shared_ptr<FilmNormalizeKernel> m_filmNormalize;
    std::shared_ptr<FilmProfileKernel> m_filmProfile;
    std::shared_ptr<FilmPrintProfileKernel> m_printProfile;
    std::shared_ptr<FilmExpandKernel> m_expand;
    std::shared_ptr<FilmPrintKernel> m_print;
    std::shared_ptr<FilmSaturationKernel> m_saturation;
    std::shared_ptr<ColorHeadKernel> m_colorHead;
    std::shared_ptr<VignetteKernel> m_vignette;
    std::shared_ptr<FilmDamageKernel> m_filmDamage;
    std::shared_ptr<OverscanKernel> m_overscan;
    std::shared_ptr<ViewPortHolder> m_viewport;
};

} // namespace morvanta::processor
