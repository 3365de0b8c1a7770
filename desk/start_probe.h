// A seam for start-up measurements, off unless MORVANTA_QUIT_AFTER_PREVIEWS=N is set: then the
// editor prints to stderr "first view texels at <ns>" (CLOCK_REALTIME, when the view's first
// rendered picture is ready) and closes its windows, as a user would, once that picture and N
// preset previews are done. GUI thread.
#pragma once

class EditManager;
class PresetPreviewRenderer;
class QObject;

// Installed after the window is built; `parent` owns the probe's timer, `edits` reports the
// view's first picture and `previewRenderer` counts the previews done.
void installStartProbe(QObject* parent, EditManager& edits,
                       const PresetPreviewRenderer& previewRenderer);
