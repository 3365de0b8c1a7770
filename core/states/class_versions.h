// Class versions of every serialised record, in one place. A record's header registers its own
// entry right after the record's definition:
//     CEREAL_CLASS_VERSION(morvanta::states::Grain, morvanta::class_version::kGrain)
// Types without an entry write version 0 when their serialise function takes a version.
#pragma once

#include <cstdint>

namespace morvanta::class_version {

// The processing state and its part records.
inline constexpr std::uint32_t kState = 7;
inline constexpr std::uint32_t kInput = 8;
inline constexpr std::uint32_t kCamera = 2;
inline constexpr std::uint32_t kCAReduction = 1;
inline constexpr std::uint32_t kWhiteBalance = 1;
inline constexpr std::uint32_t kDeveloper = 2;
inline constexpr std::uint32_t kFilmProfile = 3;
inline constexpr std::uint32_t kFilmCompression = 1;
inline constexpr std::uint32_t kExpand = 2;
inline constexpr std::uint32_t kPrint = 5;
inline constexpr std::uint32_t kColorHead = 2;
inline constexpr std::uint32_t kSplitToning = 2;
inline constexpr std::uint32_t kCut = 1;
inline constexpr std::uint32_t kGrain = 5;
inline constexpr std::uint32_t kHalation = 3;
inline constexpr std::uint32_t kBloom = 2;
inline constexpr std::uint32_t kVignette = 2;
inline constexpr std::uint32_t kFilmDamage = 3;
inline constexpr std::uint32_t kPatchState = 2;
inline constexpr std::uint32_t kFilmBreath = 2;
inline constexpr std::uint32_t kGateWeave = 2;
inline constexpr std::uint32_t kOverscan = 2;
inline constexpr std::uint32_t kOutput = 5;
inline constexpr std::uint32_t kFalseColors = 3;
inline constexpr std::uint32_t kClippingColors = 1;
inline constexpr std::uint32_t kExport = 4;

// Effect-preset lists: states::detail::ProfileItem<R> and ProfileList<R> of Halation, Bloom,
// Grain, FilmBreath and GateWeave; those of FilmDamage have their own version.
inline constexpr std::uint32_t kProfileItem = 1;
inline constexpr std::uint32_t kProfileList = 1;
inline constexpr std::uint32_t kFilmDamageProfileItem = 3;
inline constexpr std::uint32_t kFilmDamageProfileList = 3;

// Application core: UI state, settings and edit settings.
inline constexpr std::uint32_t kUIState = 1;
inline constexpr std::uint32_t kUIStateEditor = 2;
inline constexpr std::uint32_t kUIStateEditorSelection = 1;
inline constexpr std::uint32_t kUIStateEditorPanels = 1;
inline constexpr std::uint32_t kUIStateEditorTools = 1;
inline constexpr std::uint32_t kUIStateEditorCrop = 1;
inline constexpr std::uint32_t kUIStateSettings = 3;
inline constexpr std::uint32_t kUIStateWindow = 1;
inline constexpr std::uint32_t kSystemSettings = 6;
inline constexpr std::uint32_t kSettings = 1;
inline constexpr std::uint32_t kLastOperations = 1;
inline constexpr std::uint32_t kFavorites = 1;
inline constexpr std::uint32_t kLifecycle = 1;
inline constexpr std::uint32_t kSourceSettings = 1;
inline constexpr std::uint32_t kEditSettings = 2;
inline constexpr std::uint32_t kCropParams = 1;
inline constexpr std::uint32_t kPerspectiveParams = 2;
inline constexpr std::uint32_t kCropSettings = 3;
inline constexpr std::uint32_t kToneSettings = 1;
inline constexpr std::uint32_t kAppleRawSettings = 2;
inline constexpr std::uint32_t kMorRawSettings = 3;

// Preset files: the body and the profile captions it carries.
inline constexpr std::uint32_t kPresetImpl = 3;
inline constexpr std::uint32_t kPresetProfile = 1;

} // namespace morvanta::class_version
