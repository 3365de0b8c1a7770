// The chain after the film look: the blend with the original image by the output opacity, gate
// weave and the two view overlays inside a decode/encode pair of the input colour space. Built
// anew for every render; one thread at a time.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/stream_transform.h"
#include "pipeline/film_chain.h"

#include <memory>
#include <string>

namespace morvanta {
class OutputBlendKernel;
class FalseColorsKernel;
class ClippingColorsKernel;
class GateWeaveKernel;
} // namespace morvanta

namespace morvanta::processor {

class Post : public FilmChain {
public:
    // `original` is the unprocessed image the output blend mixes back in.
    Post(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& original,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Post() override;

    void update(const State& state);
    // Does nothing without an output blend.
    void set_original(const std::shared_ptr<TextureHolder>& original);
    // Whether the chain starts with the output blend, which can run a stream transform of its
    // source in its own pass (set_transform).
    bool blends() const { return m_outputBlend != nullptr; }
    // The transform the output blend runs its source through; null for none. Without an output
    // blend it is not run at all.
    void set_transform(const std::shared_ptr<StreamTransform>& transform);

private:
    std::shared_ptr<StreamTransform> m_decode;
    std::shared_ptr<StreamTransform> m_encode;
    std::shared_ptr<FalseColorsKernel> m_falseColors;
    std::shared_ptr<ClippingColorsKernel> m_clippingColors;
    std::shared_ptr<OutputBlendKernel> m_outputBlend;
    std::shared_ptr<GateWeaveKernel> m_gateWeave;
};

} // namespace morvanta::processor
