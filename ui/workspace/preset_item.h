// One tile of the presets list: the preset's rendered preview above its caption. GUI thread.
#pragma once

#include "ui/base_list_item.h"

#include <string>

class PresetPreviewSource;
class PresetsManager;
class QLabel;

class PresetItem : public BaseListItem {
    Q_OBJECT

public:
    PresetItem(const std::string& presetId, const QString& caption, QSize tileSize, bool compact,
               bool lastEdits, PresetsManager& presets, PresetPreviewSource& previews,
               QWidget* parent = nullptr);

    QString key() const override { return QString::fromStdString(m_presetId); }

    // The caption (and the Last Edits tile's tooltip) again from the presets manager.
    void updateFromPreset();
    void invalidatePreview();

    bool isCompact() const { return m_compact; }
    QWidget* preview() const { return m_preview; }
    QLabel* captionLabel() const { return m_caption; }

private:
    bool m_compact;
    bool m_lastEdits;
    int m_previewSize;
    int m_captionHeight;
    std::string m_presetId;
    PresetsManager& m_presets;
    PresetPreviewSource& m_previews;
    QWidget* m_preview = nullptr;
    QLabel* m_caption = nullptr;
};
