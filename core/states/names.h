// Option lists of the tool panels' drop-down boxes (values equal item positions) and the key
// strings of the editor's panels and tools.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvanta::names {

// The stored MVNT_BlendingMode values: MVNT_Normal (0) to MVNT_Subtract (8).
constexpr bool is_blending_mode(int mode) {
    return mode >= 0 && mode <= 8;
}

// "Color Mode" of the Expand tool: the expand record's value.mode.
inline constexpr std::array<int, 2> kExpandColorModeValues = {0, 1};
inline constexpr std::array<std::string_view, 2> kExpandColorModeNames = {"Normal", "Luma"};

// "Perforation Mode" of the Overscan tool.
inline constexpr std::array<int, 3> kPerforationModeValues = {0, 1, 2};
inline constexpr std::array<std::string_view, 3> kPerforationModeNames = {"Negative", "Positive",
                                                                          "OFF"};

// "Film Orientation" of the Overscan tool.
inline constexpr std::array<int, 2> kFilmOrientationValues = {0, 1};
inline constexpr std::array<std::string_view, 2> kFilmOrientationNames = {"Vertical", "Horizontal"};

namespace detail {
template <std::size_t N, std::size_t M>
constexpr bool is_option_list(const std::array<int, N>& values,
                              const std::array<std::string_view, M>&) {
    for (std::size_t i = 0; i < N; ++i) {
        if (values[i] != static_cast<int>(i)) {
            return false;
        }
    }
    return N == M;
}
} // namespace detail

static_assert(detail::is_option_list(kExpandColorModeValues, kExpandColorModeNames));
static_assert(detail::is_option_list(kPerforationModeValues, kPerforationModeNames));
static_assert(detail::is_option_list(kFilmOrientationValues, kFilmOrientationNames));

// The presets panel function: the UI state's default, and the test that it is shown.
inline constexpr std::string_view kFunctionPresets = "Function Presets";

// Tool keys: what a tool panel answers as its name, and the keys of the UI state's map of
// expanded tools.
inline constexpr std::string_view kFilmProfilesTool = "Film Profiles Tool";
inline constexpr std::string_view kFilmCompressionTool = "Film Compression Tool";
inline constexpr std::string_view kFilmDeveloperTool = "Film Developer Tool";
inline constexpr std::string_view kFilmDamageTool = "Film Damage Tool";
inline constexpr std::string_view kFolderListTool = "Folder List Tool";

} // namespace morvanta::names
