#include "pipeline/film_base.h"

#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/ca_reduction/ca_reduction_kernel.h"
#include "film/effects/camera_profile/camera_profile_kernel.h"
#include "film/effects/color_head/color_head_kernel.h"
#include "film/effects/damage/film_damage_kernel.h"
#include "film/effects/expand/film_expand_kernel.h"
#include "film/effects/film_compression/film_compression.h"
#include "film/effects/film_profile/film_normalize_kernel.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"
#include "film/effects/print/film_print_kernel.h"
#include "film/effects/print_profile/film_print_profile_kernel.h"
#include "film/effects/saturation/film_saturation_kernel.h"
#include "film/effects/source_boost/source_boost.h"
#include "film/effects/vignette/vignette_kernel.h"
#include "film/effects/white_balance/wb_kernel.h"
#include "film/overscan/overscan_kernel.h"
#include "gpu/kernels/cineon_print_log.h"

namespace morvanta::processor {

namespace {

using Texture = std::shared_ptr<TextureHolder>;

// The print medium that is no medium: normalisation then follows the film stage alone.
constexpr const char* kLinearPrintMedia = "linear";

// Whether any effect runs, or the input has to be converted at all.
bool is_active(const State& state) {
    return state.input.ca_reduction.enabled || state.expand.enabled ||
           state.print_options.enabled || state.print_options.color_head.enabled ||
           state.film.enabled || state.grain_options.enabled || state.bloom_options.enabled ||
           state.halation_options.enabled || state.vignette_options.enabled ||
           state.film_breath.enabled || state.input.space.id != state.input.reference_space.id;
}

} // namespace

Base::Base(const void* command_queue, const State& state, const Texture& source,
           const Texture& destination, bool wait_until_completed, const std::string& library_path)
    : FilmChain(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Base Filter");
    build(state, command_queue, wait_until_completed, library_path);
}

Base::~Base() = default;

void Base::build(const State& state, const void* queue, bool wait, const std::string& library) {
    const Texture none;
    const auto& input = state.input;
    const auto& print = state.print_options;

    if (input.camera.include || input.include) {
        m_inputTransform = std::make_shared<StreamTransform>(queue, none, none, input.space,
                                                             MVNT_Inverse, 1.0f, wait, library);
        m_outputTransform = std::make_shared<StreamTransform>(queue, none, none, input.space,
                                                              MVNT_Forward, 1.0f, wait, library);
        append("input transform", m_inputTransform, input.space_active);
    }
    if (input.include) {
        m_sourceBoost = std::make_shared<SourceBoost>(queue, state, none, none, wait, library);
        if (input.camera.include) {
            m_cameraProfile =
                std::make_shared<CameraProfileKernel>(queue, state, none, none, wait, library);
            append("SourceBoost", m_sourceBoost, true);
            append("CameraProfileKernel", m_cameraProfile, true);
        }
        if (input.ca_reduction.include) {
            m_caReduction =
                std::make_shared<CAReductionKernel>(queue, state, none, none, wait, library);
            append("CAReductionKernel", m_caReduction, true);
        }
        m_whiteBalance = std::make_shared<WBKernel>(queue, state, none, none, wait, library);
        append("WBKernel", m_whiteBalance, true);
    }
    if (state.film_compression.include) {
        m_filmCompression =
            std::make_shared<FilmCompression>(queue, state, none, none, wait, library);
        append("FilmCompression", m_filmCompression, true);
    }
    // Built before the effects that listen to the gate, appended later in the chain.
    if (state.film_damage.include) {
        m_filmDamage = std::make_shared<FilmDamageKernel>(queue, state, none, none, wait, library);
    }
    if (state.overscan.include) {
        m_overscan = std::make_shared<OverscanKernel>(queue, state, none, none, wait, library);
        m_overscan->add_listener([this] {
            if (m_filmDamage) {
                m_filmDamage->set_overscan_mask(overscan_mask());
            }
        });
    }
    const bool halation = state.halation_options.include;
    const bool bloom = state.bloom_options.include;
    if (halation && bloom) {
        m_halationBloom =
            std::make_shared<HalationBloomMixer>(queue, state, none, none, wait, library);
        append("HalationBloomMixer", m_halationBloom, true);
        if (m_overscan) {
            m_overscan->add_listener(
                [this] { m_halationBloom->set_overscan_mask(overscan_mask()); });
        }
    } else {
        if (halation) {
            m_halation = std::make_shared<HalationKernel>(queue, state, none, none, wait, library);
            append("HalationKernel", m_halation, true);
            if (m_overscan) {
                m_overscan->add_listener(
                    [this] { m_halation->set_overscan_mask(overscan_mask()); });
            }
        }
        if (bloom) {
            m_bloom = std::make_shared<FilmBloomKernel>(queue, state, none, none, wait, library);
            append("FilmBloomKernel", m_bloom, true);
            if (m_overscan) {
                m_overscan->add_listener([this] { m_bloom->set_overscan_mask(overscan_mask()); });
            }
        }
    }
    if (state.vignette_options.include) {
        m_vignette = std::make_shared<VignetteKernel>(queue, state, none, none, wait, library);
        append("VignetteKernel", m_vignette, true);
    }
    if (m_overscan) {
        append("OverscanKernel", m_overscan, true);
    }
    if (state.grain_options.include) {
        m_grain = std::make_shared<FilmGrainKernel>(queue, state, none, none, wait, library);
        m_scanGrain = std::make_shared<ScanGrainKernel>(queue, state, none, none, wait, library);
        if (m_overscan) {
            m_overscan->add_listener([this] { m_grain->set_overscan_mask(overscan_mask()); });
        }
        append("FilmGrainKernel", m_grain, state.grain_options.type == 0);
        append("ScanGrainKernel", m_scanGrain, state.grain_options.type == 1);
    }
    if (print.include) {
        m_print = std::make_shared<FilmPrintKernel>(queue, state, none, none, wait, library);
        append("FilmPrintKernel", m_print, true);
    }
    if (state.film.include) {
        m_filmProfile =
            std::make_shared<FilmProfileKernel>(queue, state, none, none, wait, library);
        m_filmNormalize = std::make_shared<FilmNormalizeKernel>(
            queue, none, none, static_cast<bool>(MVNT_Forward), wait, library);
        append("FilmNormalizeKernel", m_filmNormalize, true);
        append("FilmProfileKernel", m_filmProfile, true);
    }
    if (print.include && print.print_media.include) {
        m_printProfile =
            std::make_shared<FilmPrintProfileKernel>(queue, state, none, none, wait, library);
        append("FilmPrintProfileKernel", m_printProfile, true);
        m_printLogTransform = std::make_shared<StreamTransform>(
            queue, none, none, kernels::cineon_print_log(), MVNT_Inverse, 1.0f, wait, library);
        append("print-log transform", m_printLogTransform, false);
    }
    if (state.expand.include) {
        m_expand = std::make_shared<FilmExpandKernel>(queue, state, none, none, wait, library);
        append("FilmExpandKernel", m_expand, true);
    }
    if (print.color_head.include || state.film_breath.include) {
        m_colorHead = std::make_shared<ColorHeadKernel>(queue, state, none, none, wait, library);
        if (m_overscan) {
            m_overscan->add_listener([this] { m_colorHead->set_overscan_mask(overscan_mask()); });
        }
        append("ColorHeadKernel", m_colorHead, false);
    }
    if (m_filmDamage) {
        append("FilmDamageKernel", m_filmDamage, true);
    }
    if (print.include || state.film_breath.include) {
        m_saturation =
            std::make_shared<FilmSaturationKernel>(queue, state, none, none, wait, library);
        append("FilmSaturationKernel", m_saturation, true);
    }
    if (m_outputTransform) {
        append("output transform", m_outputTransform, state.output.space_active);
    }
}

void Base::set_viewport_holder(const std::shared_ptr<ViewPortHolder>& viewport) {
    m_viewport = viewport;
}

void Base::with_viewport(Kernel& kernel, const State& state) const {
    // The overscan kernel places the frame itself; the effects then work on its whole canvas.
    if (!state.overscan.enabled) {
        kernel.set_viewport(m_viewport);
    }
}

const std::shared_ptr<TextureHolder>& Base::overscan_mask() const {
    return m_overscan->get_mask();
}

void Base::update(const State& state) {
    const bool active = is_active(state);
    const auto& input = state.input;
    const auto& print = state.print_options;
    const bool printing = print.enabled || state.film_breath.enabled;

    enable(m_inputTransform, active && input.space_active);
    if (m_filmCompression) {
        m_filmCompression->set_state(state);
        enable(m_filmCompression, state.film_compression.enabled);
    }
    if (m_sourceBoost) {
        m_sourceBoost->set_state(state);
        enable(m_sourceBoost, input.enabled);
    }
    if (m_cameraProfile) {
        const bool camera = input.space.type == MVNT_Camera && input.camera.enabled;
        if (camera) {
            m_cameraProfile->set_state(state);
        }
        enable(m_cameraProfile, camera);
    }
    if (m_caReduction) {
        m_caReduction->set_state(state);
        enable(m_caReduction, input.ca_reduction.enabled);
    }
    if (m_whiteBalance) {
        m_whiteBalance->set_state(state);
        enable(m_whiteBalance, input.enabled);
    }
    const bool halation = state.halation_options.enabled;
    const bool bloom = state.bloom_options.enabled;
    // With both effects off the mixer keeps its last state and switch.
    if (m_halationBloom && (halation || bloom)) {
        with_viewport(*m_halationBloom, state);
        m_halationBloom->set_state(state);
        enable(m_halationBloom, true);
    }
    if (m_halation) {
        with_viewport(*m_halation, state);
        m_halation->set_state(state);
        enable(m_halation, halation);
    }
    if (m_bloom) {
        with_viewport(*m_bloom, state);
        m_bloom->set_state(state);
        enable(m_bloom, bloom);
    }
    if (m_vignette) {
        with_viewport(*m_vignette, state);
        m_vignette->set_state(state);
        // The overscan kernel draws the vignette inside the gate.
        enable(m_vignette, state.vignette_options.enabled && !state.overscan.enabled);
    }
    if (m_print) {
        m_print->set_state(state);
        enable(m_print, printing);
    }
    if (m_saturation) {
        m_saturation->set_state(state);
        enable(m_saturation, printing);
    }
    if (m_grain) {
        with_viewport(*m_grain, state);
        m_grain->set_state(state);
        enable(m_grain, state.grain_options.enabled && state.grain_options.type == 0);
    }
    if (m_scanGrain) {
        m_scanGrain->set_state(state);
        enable(m_scanGrain, state.grain_options.enabled && state.grain_options.type == 1);
    }
    if (m_filmNormalize) {
        const bool normalize =
            print.print_media.profile.id == kLinearPrintMedia
                ? state.film.enabled
                : state.film.profile.normalize && (state.film.enabled || print.enabled);
        enable(m_filmNormalize, normalize);
        if (m_filmProfile) {
            m_filmProfile->set_state(state);
            enable(m_filmProfile, state.film.enabled);
        }
    }
    if (m_printProfile) {
        m_printProfile->set_state(state);
        enable(m_printProfile, print.print_media.profile.is_exist && print.enabled);
    }
    enable(m_printLogTransform, print.cineon_print_space && print.enabled);
    if (m_colorHead) {
        m_colorHead->set_state(state);
        enable(m_colorHead, print.color_head.enabled || state.film_breath.enabled);
    }
    if (m_overscan) {
        // The gate is cut to the region being rendered (a zoomed view, a tile), so it needs the
        // region whatever the other effects get.
        m_overscan->set_viewport(m_viewport);
        m_overscan->set_state(state);
        enable(m_overscan, state.overscan.enabled);
    }
    if (m_filmDamage) {
        with_viewport(*m_filmDamage, state);
        m_filmDamage->set_state(state);
        enable(m_filmDamage, state.film_damage.enabled);
    }
    if (m_expand) {
        m_expand->set_state(state);
        enable(m_expand, state.expand.enabled);
    }
    enable(m_outputTransform, active && state.output.space_active);
}

} // namespace morvanta::processor
