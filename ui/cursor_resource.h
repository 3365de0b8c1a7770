// The editor's own cursors: ":/cursors/<name>[@2x|@3x].png" for the largest screen ratio, aimed
// at (12, 12) of the 1x image. GUI thread.
#pragma once

#include <QCursor>
#include <QString>

// The named cursor, or the fallback shape when its picture cannot be loaded.
QCursor loadCursorResource(const QString& name, Qt::CursorShape fallback);
