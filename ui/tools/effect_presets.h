// The named effect presets a panel offers in its profile combo: "Custom" first, then every preset
// of the effect's list that has a name and an id of its own (the first of an id; "custom" is the
// Custom entry's). The edit never stores which preset was chosen: a refresh recognises it by
// comparing the panel's record with the list. GUI thread.
#pragma once

#include "core/states/profile_list_repository.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ComboBox;
class QWidget;

class EffectPresetCombo {
public:
    static constexpr const char* kCustomId = "custom";

    ComboBox* combo() const { return m_combo; }
    // Lives only in the panel: set by choosing "Custom" or by a refresh that matches no preset.
    bool custom() const { return m_custom; }
    void setCustom(bool custom) { m_custom = custom; }

    // A parameter control, shown only while "Custom" is the choice.
    void addControl(QWidget* control) { m_controls.push_back(control); }
    void showControls(bool shown);

protected:
    struct Entry {
        std::string name;
        std::string id;
    };

    // "Custom", then the entries; built once.
    ComboBox* build(QWidget* parent, const std::vector<Entry>& entries);
    // The first entry holding `id`; none leaves the selection as it was.
    void selectId(const std::string& id);
    void selectCustomEntry();
    void logError(const std::string& text, const std::string& detail) const;
    // A named preset of the list that the combo does not offer: its id is taken.
    void logLeftOut(const std::string& list, const std::string& name, const std::string& id) const;

private:
    ComboBox* m_combo = nullptr;
    bool m_custom = false;
    std::vector<QWidget*> m_controls;
};

template <class List>
class EffectPresets : public EffectPresetCombo {
public:
    using Record = typename List::record_type;
    using Repository = morvanta::states::ProfileRepository<List>;

    struct Texts {
        // Logged with the repository's error when the list is missing.
        const char* missingList;
        // Logged with the id when a chosen entry is not in the list.
        const char* unknownId;
    };

    // `kind` falls back to the kind-less list when the repository lacks it.
    EffectPresets(const Repository& repository, std::int32_t kind, Texts texts)
        : m_repository(repository)
        , m_kind(kind)
        , m_texts(texts) {}

    ComboBox* build(QWidget* parent) {
        std::vector<Entry> entries;
        const auto list = m_repository.find_profile_list(m_kind);
        if (!list) {
            logError(m_texts.missingList, list.error().message());
        } else {
            const std::vector<bool> kept = offeredItems(*list);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const auto& item = list->profiles[i];
                if (kept[i]) {
                    entries.push_back({item.name, item.id});
                } else if (named(item)) {
                    logLeftOut(list->name, item.name, item.id);
                }
            }
        }
        return EffectPresetCombo::build(parent, entries);
    }

    struct Choice {
        bool custom = false;
        // The chosen preset's record; empty for "Custom" and for an id the list lacks.
        std::optional<Record> preset;
    };

    // The combo entry `id` was chosen: "Custom" sets the flag, a found preset clears it.
    Choice choose(const std::string& id) {
        if (id == kCustomId) {
            setCustom(true);
            return {true, std::nullopt};
        }
        const auto list = m_repository.find_profile_list(m_kind);
        if (list) {
            if (const auto* item = offeredWithId(*list, id)) {
                setCustom(false);
                return {false, item->profile};
            }
        }
        logError(m_texts.unknownId, id);
        return {};
    }

    // Follows the record: the first preset equal to it, else "Custom". Once "Custom" is the
    // choice it stays, even when the record equals a preset; `selectCustom` false leaves the
    // combo's entry then.
    void refreshSelection(const Record& record, bool selectCustom) {
        if (custom()) {
            if (selectCustom) {
                selectCustomEntry();
            }
        } else {
            bool matched = false;
            if (const auto list = m_repository.find_profile_list(m_kind)) {
                const auto& items = list->profiles;
                const auto item = std::ranges::find_if(items, [&record](const auto& candidate) {
                    return candidate.profile == record;
                });
                matched = item != items.end();
                // A preset the combo leaves out matches too; its entry is then left as it was.
                if (matched &&
                    offeredItems(*list)[static_cast<std::size_t>(item - items.begin())]) {
                    selectId(item->id);
                }
            }
            if (!matched) {
                selectCustomEntry();
            }
            setCustom(!matched);
        }
        showControls(custom());
    }

    // The offered preset whose id is the list's default_id; none without one.
    std::optional<Record> defaultPreset() const {
        const auto list = m_repository.find_profile_list(m_kind);
        if (!list || list->default_id.empty()) {
            return std::nullopt;
        }
        if (const auto* item = offeredWithId(*list, list->default_id)) {
            return item->profile;
        }
        return std::nullopt;
    }

private:
    template <class Item>
    static bool named(const Item& item) {
        return !item.name.empty() && !item.id.empty();
    }

    // Per preset of the list, whether the combo offers it: named, with an id, the first of its
    // id (a list edited by hand may hold one twice), and never the Custom entry's id.
    static std::vector<bool> offeredItems(const List& list) {
        std::vector<bool> kept;
        std::set<std::string> ids{kCustomId};
        for (const auto& item : list.profiles) {
            kept.push_back(named(item) && ids.insert(item.id).second);
        }
        return kept;
    }

    static const typename List::item_type* offeredWithId(const List& list, const std::string& id) {
        const std::vector<bool> kept = offeredItems(list);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] && list.profiles[i].id == id) {
                return &list.profiles[i];
            }
        }
        return nullptr;
    }

    const Repository& m_repository;
    std::int32_t m_kind;
    Texts m_texts;
};
