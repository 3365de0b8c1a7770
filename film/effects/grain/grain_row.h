// The film chain's rows of the film grain and the scan grain.
#pragma once

#include "film/effects/row.h"

#include <memory>
#include <string>

namespace morvanta {
class ViewPortHolder;
struct TextureHolder;
} // namespace morvanta

namespace morvanta::effects {

Effect film_grain_row();
Effect scan_grain_row();

// When the state draws film grain, has the device generate the field its row will read for a
// picture of this one's shape (placed by the viewport), while the host makes the stages before it.
void generate_film_grain_ahead(const State& state, const void* queue,
                               const std::shared_ptr<TextureHolder>& picture,
                               const ViewPortHolder* viewport, const std::string& library);

} // namespace morvanta::effects
