// The per-document edit record: the processing state, the source colour profile, the geometry
// and the raw-processor choice, with the flags of one emission. Copied by value.
#pragma once

#include "app/crop_settings.h"
#include "core/states/state.h"

#include <string>

// Raw-development records: carried and handed to the renderer, read nowhere else.
struct AppleRawSettings {
    std::string whiteBalance = "camera";
};

struct MorRawSettings {
    std::string whiteBalance = "camera";
};

struct SourceSettings {
    // The colour profile the pixels are interpreted in; the loader writes the one it chose.
    std::string name;
    bool locked = false;
};

// How far back a change sends the renderer; a lower value redoes more work.
enum RenderLevel : int { LOAD = 0, RAW_PROCESS = 1, CROP = 2, RASTER_SOURCE = 3, RENDER_STATE = 4 };

struct EditSettings {
    morvanta::State state;
    AppleRawSettings appleRaw;
    MorRawSettings morRaw;
    SourceSettings source;
    CropSettings crop;
    std::string rawProcessor = "none";
    bool presetApplied = false;
    bool skipToolRefresh = false;
    bool reapplyEffectPresets = false;
    bool fromHistory = false;
    bool viewOnly = false;
    int level = LOAD;
};
