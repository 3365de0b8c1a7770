// The per-document history of EditSettings: every emitted change is offered, changes within
// the save interval are coalesced, undo and redo hand a stored record back marked fromHistory
// with the render level its restore needs. GUI thread (a mutex guards it anyway).
#pragma once

#include "app/edit_settings.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// One document's records, oldest first; index is the record that matches the document.
struct UndoRecordList {
    std::vector<EditSettings> records;
    int index = 0;
};

// What the history needs of the edit manager, which sits above this library and installs itself.
class UndoHost {
public:
    virtual ~UndoHost() = default;
    // The current document's list; null when no document is open.
    virtual UndoRecordList* currentRecordList() = 0;
    // Applies restored settings (they carry fromHistory) and refreshes what depends on them.
    virtual void restore(const EditSettings& settings) = 0;
};

// RAW_PROCESS for a raw processor, else CROP: how far back a restore to a LOAD record goes.
RenderLevel restoreLevel(const EditSettings& settings);

class UndoHistory {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit UndoHistory(Clock clock = std::chrono::steady_clock::now);

    void setHost(UndoHost* host);
    void configure(int saveIntervalMs, int maxSize, bool enabled);

    // Records the change when the save interval has passed since the last record. Within it, the
    // change replaces the record that began its burst of edits, so a drag ends as one step with
    // its last value; the document's first record is never replaced: a change soon after it is
    // kept pending and recorded before a newer one (or an undo), so it is never lost either.
    void save_state(const EditSettings& settings);
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    UndoRecordList* current_record_list() const;

private:
    void addRecord(const EditSettings& settings);
    bool replaceBurstRecord(const EditSettings& settings);
    std::optional<EditSettings> step(int direction);
    void restoreStep(int direction);

    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastSaveTime;
    std::optional<EditSettings> m_pending;
    // The last record began the current burst of edits, which may replace it.
    bool m_burst = false;
    mutable std::recursive_mutex m_mutex;
    int m_saveIntervalMs = 1000;
    int m_maxSize = 100;
    bool m_enabled = true;
    UndoHost* m_host = nullptr;
};
