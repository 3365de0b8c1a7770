/*
 * Range checks for the crop and perspective records, written as positive comparisons so that a NaN
 * in a tested value is refused.
 */
#include "app/crop_settings.h"

#include <cmath>

namespace {

bool inUnit(double value) {
    return value >= 0.0 && value <= 1.0;
}

// Room for the rounding of a side that ends exactly at the border.
constexpr double kEdgeSlack = 1.000001;

} // namespace

bool PerspectiveParams::isValid() const {
    if (!enabled) {
        return true;
    }
    if (corners.size() != 4) {
        return false;
    }
    for (const CropPoint& corner : corners) {
        if (!inUnit(corner.x) || !inUnit(corner.y)) {
            return false;
        }
    }
    return true;
}

bool CropParams::isValid() const {
    // With x 0.5, a width of 0.5000005 ends at 1.0000005 and passes, while 0.50001 ends at 1.00001
    // and fails.
    return inUnit(x) && inUnit(y) && width > 0.0 && width <= 1.0 && x + width <= kEdgeSlack &&
           height > 0.0 && height <= 1.0 && y + height <= kEdgeSlack;
}

bool CropParams::isIdentity() const {
    return std::abs(x) < 1e-6 && std::abs(y) < 1e-6 && std::abs(width - 1.0) < 1e-6 &&
           std::abs(height - 1.0) < 1e-6;
}

bool CropSettings::isValid() const {
    // Does not look at `enabled`, so a bad rectangle fails even with the crop switched off.
    return perspective.isValid() && rect.isValid();
}
