// What the editor window needs of the edit manager: whether an image is open, applying a preset,
// its edit emissions and notifications, and opening the host's file once processing is possible.
// Start-up fills it over the edit manager. GUI thread.
#pragma once

#include "app/edit_manager.h"
#include "app/edit_settings.h"
#include "core/rx/subject.h"
#include "presets/preset.h"

#include <string>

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
    // The display colour under the cursor, as the image view reports it (GUI thread).
    virtual morvanta::rx::Observable<PixelProbe> pixelProbes() const = 0;
    // Why the opened file gave no picture, once per failed opening.
    virtual morvanta::rx::Observable<std::string> openFailures() const = 0;

    // May show the no-GPU or missing-profiles prompts; false keeps the window polling.
    virtual bool ensureProcessingReady() = 0;
    // Opens the file in a new edit context.
    virtual void initPluginEdit(const std::string& path) = 0;
    // The file could not even be handed to an edit context (it is not there).
    virtual void reportOpenFailure(const std::string& path) = 0;
};
