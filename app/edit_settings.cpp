/*
 * Gives render levels a printable name and resets the per-emission flags of an edit record in
 * place.
 */
#include "app/edit_settings.h"

const char* renderLevelName(int level) {
    switch (level) {
    case LOAD:
        return "LOAD";
    case RAW_PROCESS:
        return "RAW_PROCESS";
    case CROP:
        return "CROP";
    case RASTER_SOURCE:
        return "RASTER_SOURCE";
    case RENDER_STATE:
        return "RENDER_STATE";
    // The parameter is a plain int, so values outside 0 to 4 end here.
    default:
        return "unknown";
    }
}

void clearEmissionFlags(EditSettings& settings) {
    settings.presetApplied = false;
    settings.skipToolRefresh = false;
    settings.reapplyEffectPresets = false;
    settings.fromHistory = false;
    settings.viewOnly = false;
}
