// What the editor window needs of the edit manager: whether an image is open, applying a preset,
// the edit and load-started emissions, and opening the host's file once processing is possible.
// Start-up fills it over the edit manager. GUI thread.
#pragma once

#include "app/edit_settings.h"
#include "core/rx/subject.h"
#include "presets/preset.h"

#include <string>

class QWidget;

// The edit manager's notifications, each one int emission when that step of a document is done.
enum class DocumentEvent {
    LoadStarted,
    SourceReady, // the cropped working source
    ViewportSource,
    ViewportRendered,
    FullFrameSource,
    FullFrameRendered
};

class EditorDocumentHost {
public:
    virtual ~EditorDocumentHost() = default;

    // An edit context is current (an image was opened).
    virtual bool hasCurrentContext() const = 0;
    virtual void applyPreset(const morvanta::Preset& preset) = 0;
    // Every EditSettings the edit manager emits.
    virtual morvanta::rx::Observable<EditSettings> settingsObservable() const = 0;
    virtual morvanta::rx::Observable<int> notifications(DocumentEvent event) const = 0;

    // May show the no-GPU or missing-profiles prompts; false keeps the window polling.
    virtual bool ensureProcessingReady() = 0;
    // Opens the file in a new edit context.
    virtual void initPluginEdit(const std::string& path) = 0;
};

// Makes the tiles' preview pictures; start-up fills it over the preset preview renderer, which
// bounds how many previews render at once.
class PresetPreviewSource {
public:
    virtual ~PresetPreviewSource() = default;

    // A square preview of `size` for the preset, a child of `parent` at its top-left corner.
    virtual QWidget* makePreview(const std::string& presetId, int size, QWidget* parent) = 0;
    // Renders the preview made by makePreview again.
    virtual void invalidate(QWidget* preview) = 0;
};
