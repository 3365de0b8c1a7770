/*
 * Keeps a grid of tiles in step with the presets manager's filtered list and turns a chosen tile
 * into an applied preset. Store reactions arrive as queued calls and lead to rebuild, which
 * returns early when the ids already match and otherwise reuses tiles by id. A choice is written
 * to selectedPresetId in the shared settings, published, and then applied to the document.
 */
#include "ui/workspace/preset_list.h"

#include "app/ui_state_manager.h"
#include "commands/command_manager.h"
#include "presets/presets_manager.h"
#include "ui/workspace/editor_document_host.h"
#include "ui/workspace/preset_item.h"

#include <algorithm>

namespace {

constexpr QSize kSmallTile{123, 152};
constexpr QSize kLargeTile{250, 270};
constexpr QSize kTileSpacing{4, 4};

} // namespace

PresetList::PresetList(const PresetsPanelServices& services, QWidget* parent)
    : BaseListView(Grid, parent)
    , m_services(services) {
    setObjectName("PresetList");
    const auto queued = morvanta::rx::Delivery::on(this);
    m_subscriptions.add(m_services.ui.uiStateObservable().subscribe(
        queued, [this](const UIState& state) { onUiState(state); }));
    // Forced, so the tiles are set again for a new image even when the ids are the same.
    m_subscriptions.add(m_services.document.notifications(DocumentEvent::LoadStarted)
                            .subscribe(queued, [this](const int&) { rebuild(true); }));
    m_subscriptions.add(m_services.document.settingsObservable().subscribe(
        queued, [this](const EditSettings& settings) {
            // A view aid redraws the same look: only an edit leaves the chosen preset.
            if (!settings.presetApplied && !settings.viewOnly) {
                // Cleared in the settings without publishing, so the highlight is removed here
                // directly.
                m_services.ui.settings().settings().ui.editor.selection.selectedPresetId.clear();
                deselectAll();
            }
        }));
    // Whether an image is open is asked at the emission, not when the queued call runs.
    m_subscriptions.add(m_services.presets.filteredObservable().subscribe([this](const auto&) {
        if (m_services.document.hasCurrentContext()) {
            // The queued call reads the list afresh in rebuild, so it works on the newest one and
            // not on the one emitted.
            QMetaObject::invokeMethod(
                this, [this] { rebuild(false); }, Qt::QueuedConnection);
        }
    }));
    // The slots are looked up by name at run time: renaming key_Up or key_Down without changing
    // these strings still compiles.
    m_services.commands.addControl("ck.editor.tools.ArrowUp", nullptr, this, SLOT(key_Up()));
    m_services.commands.addControl("ck.editor.tools.ArrowDown", nullptr, this, SLOT(key_Down()));
}

void PresetList::onUiState(const UIState& state) {
    const UIState::Editor& editor = state.editor;
    // Needed besides rebuild, which returns early on unchanged ids and would leave old previews
    // and captions.
    if (editor.presetsChanged) {
        refreshItems();
    }
    // A tile takes its size and caption style at construction. Without clearing, rebuild would
    // find the old tiles by id and reuse them at the wrong size.
    if (editor.thumbnailSizeChanged) {
        clearItems();
    }
    if (!m_services.document.hasCurrentContext()) {
        return;
    }
    rebuild(false);
    const std::string& selected = editor.selection.selectedPresetId;
    if (!selected.empty()) {
        selectItem(findItemByKey(QString::fromStdString(selected)));
    }
}

void PresetList::rebuild(bool forced) {
    const PresetsState list = m_services.presets.get_filtered_presets();
    const QList<BaseListItem*>& current = items();
    // Compares ids in order, so the same presets in another order are laid out again. Captions are
    // not compared; refreshItems reads those.
    if (!forced && current.size() == static_cast<qsizetype>(list.size())) {
        bool same = true;
        for (std::size_t i = 0; i < list.size() && same; ++i) {
            same = current[static_cast<qsizetype>(i)]->key().toStdString() == list[i].id;
        }
        if (same) {
            return;
        }
    }
    const bool large = m_services.ui.settings().settings().ui.editor.tools.largeThumbnails;
    m_itemSize = large ? kLargeTile : kSmallTile;
    m_spacing = kTileSpacing;
    QList<BaseListItem*> tiles;
    tiles.reserve(static_cast<qsizetype>(list.size()));
    for (const morvanta::Preset& preset : list) {
        BaseListItem* tile = findItemByKey(QString::fromStdString(preset.id));
        // An id that occurs twice in the list finds the same tile twice. The second occurrence
        // gets a tile of its own, since one widget cannot stand in two places.
        if (!tile || tiles.contains(tile)) {
            tile = new PresetItem(preset.id, QString::fromStdString(preset.caption), m_itemSize,
                                  !large, preset.category == PresetsManager::kLastEditsFixed,
                                  m_services.presets, m_services.previews);
        }
        tiles.append(tile);
    }
    setItems(tiles);
}

void PresetList::refreshItems() {
    for (BaseListItem* tile : items()) {
        // The cast relies on rebuild filling the grid with PresetItem tiles only.
        auto* item = static_cast<PresetItem*>(tile);
        item->invalidatePreview();
        item->updateFromPreset();
    }
}

void PresetList::onItemActivated(int index) {
    const std::string key = items().at(index)->key().toStdString();
    std::string& selected =
        m_services.ui.settings().settings().ui.editor.selection.selectedPresetId;
    // The selected preset is not applied a second time. After an edit its id has been cleared, so
    // the same tile can then be applied again.
    if (key == selected) {
        return;
    }
    // Writes through the reference into the settings, which is why the publish below already
    // carries the new id.
    selected = key;
    m_services.ui.publishUiState();
    if (const auto preset = m_services.presets.find_preset(key)) {
        m_services.document.applyPreset(*preset);
    }
}

void PresetList::key_Up() {
    moveSelection(-1);
}

void PresetList::key_Down() {
    moveSelection(1);
}

void PresetList::moveSelection(int step) {
    if (!isVisible() || items().isEmpty()) {
        return;
    }
    const int selected = selectedIndex();
    // With nothing selected, either arrow key goes to the first tile.
    if (selected < 0) {
        selectIndex(0);
        return;
    }
    const int last = static_cast<int>(items().size()) - 1;
    // The selection stops at both ends instead of wrapping: with five tiles, a step down from
    // index 4 gives 5, clamped back to 4.
    activateIndex(std::clamp(selected + step, 0, last));
}
