// The per-document edit record: the processing state, the source colour profile, the geometry
// and the raw-processor choice, with the flags of one emission. Copied by value.
#pragma once

#include "app/crop_settings.h"
#include "core/states/state.h"

#include <string>

// Raw-development records (class versions in core/states/class_versions.h): carried and handed
// to the renderer with RAW_PROCESS, read nowhere else, since no raw loader exists.
struct AppleRawSettings {
    std::string whiteBalance = "camera";
    float temperature = 0.0f;
    float tint = 0.0f;
    float exposure = 0.0f;
};

struct MorRawSettings {
    std::string whiteBalance = "camera";
    float temperature = 0.0f;
    float tint = 0.0f;
    float exposure = 0.0f;
    float highlights = 0.0f;
};

struct SourceSettings {
    // The colour profile the pixels are interpreted in; the loader writes the one it chose.
    std::string name;
    bool locked = false;
};

// How far back a change sends the renderer; a lower value redoes more work.
enum RenderLevel : int { LOAD = 0, RAW_PROCESS = 1, CROP = 2, RASTER_SOURCE = 3, RENDER_STATE = 4 };

// "LOAD" ... "RENDER_STATE"; "unknown" for any other value.
const char* renderLevelName(int level);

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

// Clears the five flags of one emission; the level stays.
void clearEmissionFlags(EditSettings& settings);
