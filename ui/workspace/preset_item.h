// One tile of the presets list: the preset's rendered preview above its caption. GUI thread.
#pragma once

#include "ui/base_list_item.h"

#include <string>

class DeferredImage_Rendered_Preset;
class PresetPreviewRenderer;
class PresetsManager;
class QLabel;

class PresetItem : public BaseListItem {
    Q_OBJECT

public:
    PresetItem(const std::string& presetId, const QString& caption, QSize tileSize, bool compact,
               bool lastEdits, PresetsManager& presets, PresetPreviewRenderer& previews,
               QWidget* parent = nullptr);

    QString key() const override { return QString::fromStdString(m_presetId); }

    // The caption (and the Last Edits tile's tooltip) again from the presets manager.
    void updateFromPreset();
    void invalidatePreview();

    DeferredImage_Rendered_Preset* preview() const { return m_preview; }
    QLabel* captionLabel() const { return m_caption; }

private:
    bool m_lastEdits;
    int m_previewSize;
    int m_captionHeight;
    std::string m_presetId;
    PresetsManager& m_presets;
    DeferredImage_Rendered_Preset* m_preview = nullptr;
    QLabel* m_caption = nullptr;
};
