// The records of the settings files: the settings file's root (`Settings`) with the user's
// preferences (`SystemSettings`) and the last file operations, and the records of the lifecycle
// and favourites files. Plain values; each serialise function reads and writes one class
// version's keys, found by name when read.
#pragma once

#include "app/ui_state.h"
#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "gpu/framework/texture_budget_map.h"
#include "gpu/kernels/profile_key.h"

#include <cereal/types/set.hpp>
#include <cereal/types/string.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

// The built-in key of the profile packages as 64 lower-case hex digits.
inline std::string builtInProfilePackageKeyText() {
    constexpr const char* kDigits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : morvanta::built_in_profile_key()) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

struct SystemSettings {
    bool enableLog = false;
    std::string deviceId; // display name of the chosen GPU device; empty: none chosen
    bool preferSharedMemory = true;
    int undoSaveIntervalMs = 1000;
    int undoMaxHistorySize = 100;
    bool undoEnabled = true;
    bool checkForUpdatesAutomatically = true;
    bool checkForBetaUpdates = false;
    std::int64_t lastUpdateCheckTime = 0;
    bool prefer16BitProcessing = false;
    bool nativeIphone = true;
    bool nativeRaw = true;
    int showWaveform = 0;
    bool prefer8BitProcessing = false;      // from version 2
    std::string defaultRawProcessor = "mv"; // from version 3
    bool enableDebugLog = false;            // from version 4
    // The profile packages' key, 64 hex digits; never logged or shown. From version 5.
    std::string profilePackageKey = builtInProfilePackageKeyText();

    // The bound of each cache of GPU textures (gate pieces, legend pictures, damage patches),
    // in MiB; from version 5. Read at start-up.
    int textureCacheMegabytes = static_cast<int>(morvanta::kDefaultTextureCacheBytes >> 20);
    static constexpr int kMaxTextureCacheMegabytes = 1 << 20;
    // The bound in bytes, the stored value held to [0, kMaxTextureCacheMegabytes].
    std::size_t textureCacheBytes() const {
        return static_cast<std::size_t>(
                   std::clamp(textureCacheMegabytes, 0, kMaxTextureCacheMegabytes))
               << 20;
    }

    // The bound of the viewport's kept stage outputs, in MiB; from version 6. Read at start-up.
    int renderCacheMegabytes = kDefaultRenderCacheMegabytes;
    static constexpr int kDefaultRenderCacheMegabytes = 1024;
    // The bound in bytes, the stored value held to [0, kMaxTextureCacheMegabytes].
    std::size_t renderCacheBytes() const {
        return static_cast<std::size_t>(
                   std::clamp(renderCacheMegabytes, 0, kMaxTextureCacheMegabytes))
               << 20;
    }

    bool operator==(const SystemSettings&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(cereal::make_nvp("enable log", enableLog), cereal::make_nvp("device id", deviceId),
           cereal::make_nvp("prefer shared memory", preferSharedMemory),
           cereal::make_nvp("undo save interval ms", undoSaveIntervalMs),
           cereal::make_nvp("undo max history size", undoMaxHistorySize),
           cereal::make_nvp("undo enabled", undoEnabled),
           cereal::make_nvp("check for updates automatically", checkForUpdatesAutomatically),
           cereal::make_nvp("check for beta updates", checkForBetaUpdates),
           cereal::make_nvp("last update check time", lastUpdateCheckTime),
           cereal::make_nvp("prefer 16 bit processing", prefer16BitProcessing),
           cereal::make_nvp("native iphone", nativeIphone),
           cereal::make_nvp("native raw", nativeRaw),
           cereal::make_nvp("show waveform", showWaveform));
        morvanta::member_since(ar, version, 2, "prefer 8 bit processing", prefer8BitProcessing);
        morvanta::member_since(ar, version, 3, "default raw processor", defaultRawProcessor);
        morvanta::member_since(ar, version, 4, "enable debug log", enableDebugLog);
        morvanta::member_since(ar, version, 5, "texture cache megabytes", textureCacheMegabytes);
        morvanta::member_since(ar, version, 5, "profile package key", profilePackageKey);
        morvanta::member_since(ar, version, 6, "render cache megabytes", renderCacheMegabytes);
    }
};

struct LastOperations {
    std::string presetExportDir;
    std::string imageExportDir;
    std::string presetCreatorName;

    bool operator==(const LastOperations&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(cereal::make_nvp("preset export dir", presetExportDir),
           cereal::make_nvp("image export dir", imageExportDir),
           cereal::make_nvp("preset creator namer", presetCreatorName));
    }
};

// The root of "morvanta_settings.json".
struct Settings {
    UIState ui;
    SystemSettings system;
    LastOperations last;

    bool operator==(const Settings&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(cereal::make_nvp("ui", ui), cereal::make_nvp("system", system),
           cereal::make_nvp("last", last));
    }
};

// The record of "lifecycle.json"; carried through the file unchanged.
struct Lifecycle {
    std::string versionNumber;
    std::string versionSuffix;

    bool operator==(const Lifecycle&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(cereal::make_nvp("version number", versionNumber),
           cereal::make_nvp("version suffix", versionSuffix));
    }
};

// The record of "favorites.json".
struct Favorites {
    std::set<std::string> filmProfiles;
    std::set<std::string> presets;

    bool operator==(const Favorites&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(cereal::make_nvp("film profiles", filmProfiles), cereal::make_nvp("presets", presets));
    }
};

CEREAL_CLASS_VERSION(SystemSettings, morvanta::class_version::kSystemSettings)
CEREAL_CLASS_VERSION(LastOperations, morvanta::class_version::kLastOperations)
CEREAL_CLASS_VERSION(Settings, morvanta::class_version::kSettings)
CEREAL_CLASS_VERSION(Lifecycle, morvanta::class_version::kLifecycle)
CEREAL_CLASS_VERSION(Favorites, morvanta::class_version::kFavorites)
