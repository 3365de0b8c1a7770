// The editor window's state that the settings file keeps ("ui"): selection, panels, tools,
// crop grid, view settings and window geometry, plus transient members that start at their
// defaults every run (tool locks, view modes, one-shot change flags). Plain values.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"

#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <map>
#include <string>

// Three parts, each with a version number of its own, so one can gain members without touching the
// others. A member is stored only if its struct's serialize() names it; the transient ones start
// from their initialisers in each run.
struct UIState {
    struct Editor {
        struct Selection {
            std::string presetSorting;
            std::string presetCategory;
            std::string selectedPresetId; // transient
            std::string filmFilter;       // transient

            bool operator==(const Selection&) const = default;

            template <class Archive>
            void serialize(Archive& ar, std::uint32_t) {
                // The quoted names are the keys in the file and independent of the member names:
                // renaming a member is free, while a changed key no longer finds the value saved
                // under the old one.
                ar(cereal::make_nvp("preset sorting", presetSorting),
                   cereal::make_nvp("preset category", presetCategory));
            }
        };

        struct Panels {
            std::string function = "Function Presets"; // empty hides the left panel
            std::string tools = "Tools";               // empty hides the right panel
            bool filmstrip = true;
            bool histogram = true;
            bool statusBar = true;
            int utilityPanelHeight = 117;
            int inspectorPanelWidth = 300;
            // Not stored, so a run that starts with the left panel hidden begins with this
            // default, not with the panel that was open before.
            std::string lastFunction = "Function Presets"; // transient: "function" before hiding

            bool operator==(const Panels&) const = default;

            template <class Archive>
            void serialize(Archive& ar, std::uint32_t) {
                ar(cereal::make_nvp("function", function), cereal::make_nvp("tools", tools),
                   cereal::make_nvp("filmstrip", filmstrip),
                   cereal::make_nvp("histogram", histogram),
                   cereal::make_nvp("status bar", statusBar),
                   cereal::make_nvp("utility panel height", utilityPanelHeight),
                   cereal::make_nvp("inspector panel width", inspectorPanelWidth));
            }
        };

        struct Tools {
            // Expanded state by tool name; a name that is absent counts as expanded.
            std::map<std::string, bool> open = defaultOpen();
            bool largeThumbnails = false;
            bool sourceLocked = false;     // transient
            bool filmDamageLocked = false; // transient
            bool overscanLocked = false;   // transient

            // Gives a fresh state an entry for each of these tools. The strings are also the keys
            // of the saved map: under a changed name the old entry is not found and the tool
            // counts as expanded.
            static std::map<std::string, bool> defaultOpen() {
                std::map<std::string, bool> open;
                for (const char* name :
                     {"Film Profiles Tool", "Presets Tool", "Source Tool", "Output Tool",
                      "Expand Tool", "Print Tool", "Color Head Tool", "Film Grain Tool",
                      "Halation Tool", "Bloom Tool", "Vignette Tool", "Folder List Tool",
                      "Film Compression Tool", "Film Developer Tool", "Film Damage Tool"}) {
                    open[name] = true;
                }
                return open;
            }

            bool operator==(const Tools&) const = default;

            template <class Archive>
            void serialize(Archive& ar, std::uint32_t) {
                ar(cereal::make_nvp("open", open),
                   cereal::make_nvp("large thumbnails", largeThumbnails));
            }
        };

        struct Crop {
            int grid = 0;

            bool operator==(const Crop&) const = default;

            template <class Archive>
            void serialize(Archive& ar, std::uint32_t) {
                ar(cereal::make_nvp("grid", grid));
            }
        };

        Selection selection;
        Panels panels;
        Tools tools;
        Crop crop; // from version 2
        // Transient: the view's modes and the one-shot change flags (cleared after each
        // publication, so a flag travels in exactly one).
        std::int8_t editorMode = 0; // commands run only in mode 0
        bool preview = true;
        bool compareOriginal = false;
        int zoomMode = 1; // 1 fit, 2 one to one, 3 custom
        bool zoomModeChanged = false;
        bool presetsChanged = false;
        bool thumbnailSizeChanged = false;
        bool thumbnailLayoutChanged = false;

        // The transient members count too: two states alike but for zoomModeChanged are unequal,
        // so a published copy can differ from the stored state right after publication.
        bool operator==(const Editor&) const = default;

        // Called by publishUiState() once the copy to emit is taken. A new change flag has to be
        // reset here too, or it would go out again with later publications.
        void clearChangeFlags() {
            zoomModeChanged = false;
            presetsChanged = false;
            thumbnailSizeChanged = false;
            thumbnailLayoutChanged = false;
        }

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t version) {
            ar(cereal::make_nvp("selection", selection), cereal::make_nvp("panels", panels),
               cereal::make_nvp("tools", tools));
            // Data of version 1 has no "crop", so the version decides whether it takes part; for
            // such data a fresh state keeps grid 0.
            morvanta::member_since(ar, version, 2, "crop", crop);
        }
    };

    // Render threads read the store's copy of "clipping", not this member, so a change made here
    // reaches them with the next publication or load.
    struct Settings {
        bool clipping = false;
        bool tooltips = true;
        bool lastEditsInList = true; // from version 2
        bool originalInList = true;  // from version 3

        bool operator==(const Settings&) const = default;

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t version) {
            ar(cereal::make_nvp("clipping", clipping), cereal::make_nvp("tooltips", tooltips));
            // Each of these names the version it came with: data of version 2 supplies
            // lastEditsInList but leaves originalInList at its default, true. A further member
            // needs the next number here and the same rise in the registered class version.
            morvanta::member_since(ar, version, 2, "last edits in list", lastEditsInList);
            morvanta::member_since(ar, version, 3, "original in list", originalInList);
        }
    };

    // Main window geometry; -1 everywhere means none stored.
    struct Window {
        // On a screen left of or above the primary one x and y can be negative, so a lone -1 may
        // be a real position.
        int x = -1;
        int y = -1;
        int w = -1;
        int h = -1;
        int screen = -1;

        bool operator==(const Window&) const = default;

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t) {
            ar(cereal::make_nvp("x", x), cereal::make_nvp("y", y), cereal::make_nvp("w", w),
               cereal::make_nvp("h", h), cereal::make_nvp("screen", screen));
        }
    };

    Editor editor;
    Settings settings;
    Window window;

    bool operator==(const UIState&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(cereal::make_nvp("editor", editor), cereal::make_nvp("settings", settings),
           cereal::make_nvp("window", window));
    }
};

// cereal needs these at global scope, one for each struct. Without its line a struct would have
// version 0, below the 2 and 3 given to member_since(), so a member such as "crop" would count as
// absent.
CEREAL_CLASS_VERSION(UIState, morvanta::class_version::kUIState)
CEREAL_CLASS_VERSION(UIState::Editor, morvanta::class_version::kUIStateEditor)
CEREAL_CLASS_VERSION(UIState::Editor::Selection, morvanta::class_version::kUIStateEditorSelection)
CEREAL_CLASS_VERSION(UIState::Editor::Panels, morvanta::class_version::kUIStateEditorPanels)
CEREAL_CLASS_VERSION(UIState::Editor::Tools, morvanta::class_version::kUIStateEditorTools)
CEREAL_CLASS_VERSION(UIState::Editor::Crop, morvanta::class_version::kUIStateEditorCrop)
CEREAL_CLASS_VERSION(UIState::Settings, morvanta::class_version::kUIStateSettings)
CEREAL_CLASS_VERSION(UIState::Window, morvanta::class_version::kUIStateWindow)
