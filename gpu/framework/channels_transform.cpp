/*
 * Turns a split's transform into the matching merge's by flipping its direction; curve type,
 * slopes, offsets and flags are copied unchanged.
 */
#include "gpu/framework/channels_transform.h"

namespace morvanta {

ChannelsTransform ChannelsTransform::inverted() const {
    ChannelsTransform result = *this;
    if (direction == MVNT_Forward) {
        result.direction = MVNT_Inverse;
    } else if (direction == MVNT_Inverse) {
        result.direction = MVNT_Forward;
    }
    return result;
}

} // namespace morvanta
