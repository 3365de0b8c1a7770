/*
 * Places a preset's preview and caption at fixed positions in a tile, without a layout. The
 * caption is given at construction and read again from the presets manager by updateFromPreset,
 * while invalidatePreview passes the request on to the preview.
 */
#include "ui/workspace/preset_item.h"

#include "pipeline/deferred_image_rendered_preset.h"
#include "presets/presets_manager.h"

#include <QLabel>

PresetItem::PresetItem(const std::string& presetId, const QString& caption, QSize tileSize,
                       bool compact, bool lastEdits, PresetsManager& presets,
                       PresetPreviewRenderer& previews, QWidget* parent)
    : BaseListItem(tileSize, parent)
    , m_lastEdits(lastEdits)
    , m_previewSize(tileSize.width())
    , m_captionHeight(compact ? 48 : 24)
    , m_presetId(presetId)
    , m_presets(presets) {
    DeferredImage::Config config;
    // The tile's width serves for both sides, so the preview is square whatever the tile's height.
    config.width = m_previewSize;
    config.height = m_previewSize;
    config.rounded = true;
    config.cornerRadius = 7;
    config.smooth = true;
    config.keepSize = false;
    m_preview = new DeferredImage_Rendered_Preset(m_presetId, config, previews);
    m_preview->setParent(this);
    m_preview->move(0, 0);
    m_caption = new QLabel(caption, this);
    m_caption->setProperty("list_item_primary", true);
    m_styledWidgets.append(m_caption);
    m_caption->move(4, m_previewSize + 4);
    // Leaves 4 pixels free on each side: a tile 123 wide gets a caption 115 wide.
    m_caption->setFixedSize(tileSize.width() - 8, m_captionHeight);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_caption->setWordWrap(compact);
    // Only updateFromPreset sets the tooltip, so a Last Edits tile calls it at once.
    if (m_lastEdits) {
        updateFromPreset();
    }
}

void PresetItem::updateFromPreset() {
    const auto preset = m_presets.find_preset(m_presetId);
    // A preset no longer found leaves the tile as it was.
    if (!preset) {
        return;
    }
    m_caption->setText(QString::fromStdString(preset->caption));
    if (m_lastEdits) {
        const QString tooltip = QString::fromStdString(preset->creator);
        setToolTip(tooltip);
        m_preview->setToolTip(tooltip);
        m_caption->setToolTip(tooltip);
    }
}

void PresetItem::invalidatePreview() {
    m_preview->invalidate();
}
