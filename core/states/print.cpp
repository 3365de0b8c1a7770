#include "core/states/print.h"

#include <string>

namespace morvanta::states {

namespace {
// MVNT_Normal to MVNT_Subtract.
constexpr std::int32_t kFirstBlendingMode = 0;
constexpr std::int32_t kLastBlendingMode = 8;
} // namespace

void ColorHead::Blending::check_mode(std::int32_t mode) {
    if (mode < kFirstBlendingMode || mode > kLastBlendingMode) {
        throw cereal::Exception("Unknown blending mode " + std::to_string(mode));
    }
}

Print::Print() {
    print_media.compression_enabled = false;
}

void Print::check_print_model(std::int32_t model) {
    if (model != kContrastPrintModel && model != kNormalPrintModel) {
        throw cereal::Exception("Unknown print exposure model " + std::to_string(model));
    }
}

} // namespace morvanta::states
