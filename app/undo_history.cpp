/*
 * Records edits in the host's current record list and steps through them. save_state() starts a
 * record once the save interval has passed and merges quicker edits into it; undo() and redo()
 * move the list's index and hand a copy of the record to the host. The list is asked from the host
 * each time, so only the waiting edit, the timing and the limits are kept here. One mutex guards
 * them; addRecord() and replaceBurstRecord() expect it to be held.
 */
#include "app/undo_history.h"

#include "app/logger.h"

#include <algorithm>

namespace {

constexpr const char* kTag = "[Undo]";

} // namespace

// Stands in for LOAD when step() restores a record: RAW_PROCESS, or CROP when the processor is
// "none".
RenderLevel restoreLevel(const EditSettings& settings) {
    return settings.rawProcessor != "none" ? RAW_PROCESS : CROP;
}

UndoHistory::UndoHistory(Clock clock)
    : m_clock(std::move(clock))
    , m_lastSaveTime(m_clock()) {}

void UndoHistory::setHost(UndoHost* host) {
    const std::lock_guard lock(m_mutex);
    m_host = host;
}

void UndoHistory::configure(int saveIntervalMs, int maxSize, bool enabled) {
    const std::lock_guard lock(m_mutex);
    // A history of fewer than one record, or a negative interval, would have no meaning.
    m_saveIntervalMs = std::max(0, saveIntervalMs);
    m_maxSize = std::max(1, maxSize);
    m_enabled = enabled;
}

UndoRecordList* UndoHistory::current_record_list() const {
    const std::lock_guard lock(m_mutex);
    return m_host ? m_host->currentRecordList() : nullptr;
}

// With an interval of 500 ms, a filled list and the last record at 0, saves at 600, 700 and 900
// leave one new record with the 900 state; a save at 1150 adds the next. Replacing a record leaves
// m_lastSaveTime alone, so a long drag still gets a record about once per interval.
void UndoHistory::save_state(const EditSettings& settings) {
    if (settings.fromHistory || settings.viewOnly) {
        return;
    }
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    if (!m_enabled) {
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastSaveTime).count();
    if (elapsed < m_saveIntervalMs) {
        if (!replaceBurstRecord(settings)) {
            // No record may be overwritten now, so the newest edit waits, in place of one that
            // waited before; undo() or the next save past the interval adds it.
            m_pending = settings;
        }
        return;
    }
    if (m_pending) {
        addRecord(*m_pending);
        m_pending.reset();
    }
    // Asked before the add: settings that become the very first record are the state to return to,
    // and the burst must not overwrite them.
    const UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    m_burst = list && !list->records.empty();
    addRecord(settings);
    m_lastSaveTime = now;
}

bool UndoHistory::replaceBurstRecord(const EditSettings& settings) {
    UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    // With the index below the newest record, replacing that record would destroy a state that
    // redo can still reach.
    if (!m_burst || !list || list->records.empty() ||
        list->index != static_cast<int>(list->records.size()) - 1) {
        return false;
    }
    EditSettings record = settings;
    clearEmissionFlags(record);
    // Restoring across the burst redoes what its deepest change needed.
    record.level = std::min(record.level, list->records.back().level);
    list->records.back() = std::move(record);
    return true;
}

void UndoHistory::addRecord(const EditSettings& settings) {
    UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    if (!list) {
        Logger::instance().log("DEBUG", kTag, "Invalid record list on saving state");
        return;
    }
    EditSettings record = settings;
    clearEmissionFlags(record);
    auto& records = list->records;
    if (records.empty()) {
        records.push_back(std::move(record));
        list->index = 0;
        return;
    }
    // A new edit drops the redo branch: with 5 records and index 2, records 3 and 4 go and the
    // edit becomes record 3.
    if (list->index < static_cast<int>(records.size()) - 1) {
        records.erase(records.begin() + list->index + 1, records.end());
    }
    records.push_back(std::move(record));
    list->index = static_cast<int>(records.size()) - 1;
    // The oldest records go first, and the index moves down with them to stay on the same record.
    // It loops because configure() may have lowered the limit by more than one.
    while (static_cast<int>(records.size()) > m_maxSize && records.size() >= 2) {
        records.erase(records.begin());
        if (list->index > 0) {
            --list->index;
        }
    }
}

std::optional<EditSettings> UndoHistory::step(int direction) {
    const bool back = direction < 0;
    const std::lock_guard lock(m_mutex);
    if (!m_enabled) {
        Logger::instance().log("DEBUG", kTag,
                               back ? "Undo system is disabled" : "Redo system is disabled");
        return std::nullopt;
    }
    UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    if (!list) {
        Logger::instance().log(
            "DEBUG", kTag, back ? "Invalid record list on undo" : "Invalid record list on redo");
        return std::nullopt;
    }
    if (list->records.empty()) {
        Logger::instance().log("DEBUG", kTag,
                               back ? "Cannot undo - history is empty"
                                    : "Cannot redo - history is empty");
        return std::nullopt;
    }
    const int last = static_cast<int>(list->records.size()) - 1;
    if ((back && list->index <= 0) || (!back && list->index >= last)) {
        Logger::instance().log("DEBUG", kTag,
                               back ? "Cannot undo - already at oldest state"
                                    : "Cannot redo - already at newest state");
        return std::nullopt;
    }
    // The change left behind has to be rendered again too, so the lower level of the two records
    // counts: going from level 2 to a record of level 5 gives 2. Only the returned copy gets it.
    const int from = list->records[static_cast<std::size_t>(list->index)].level;
    list->index += back ? -1 : 1;
    EditSettings restored = list->records[static_cast<std::size_t>(list->index)];
    restored.level = std::min(from, restored.level);
    if (restored.level == LOAD) {
        restored.level = restoreLevel(restored);
    }
    return restored;
}

void UndoHistory::undo() {
    {
        const std::lock_guard lock(m_mutex);
        // The waiting edit becomes the newest record first, so this undo returns to the one before
        // it and redo can bring it back. The lock ends with the block because step() takes it
        // again.
        if (m_pending) {
            addRecord(*m_pending);
            m_lastSaveTime = m_clock();
            m_pending.reset();
        }
    }
    restoreStep(-1);
}

void UndoHistory::redo() {
    restoreStep(+1);
}

void UndoHistory::restoreStep(int direction) {
    auto restored = step(direction);
    UndoHost* host = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        host = m_host;
        // A change after an undo or redo begins a step of its own.
        m_burst = false;
    }
    // Outside the lock: the host's restore emits, and observers may ask the history again.
    if (restored && host) {
        // Marks the settings so that save_state() ignores them instead of recording the restored
        // state as a new edit.
        restored->fromHistory = true;
        host->restore(*restored);
    }
}

// Mirrors the checks of step(): false when disabled, without a list, with an empty one or at the
// oldest record.
bool UndoHistory::canUndo() const {
    const std::lock_guard lock(m_mutex);
    const UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    return m_enabled && list && !list->records.empty() && list->index > 0;
}

bool UndoHistory::canRedo() const {
    const std::lock_guard lock(m_mutex);
    const UndoRecordList* list = m_host ? m_host->currentRecordList() : nullptr;
    return m_enabled && list && !list->records.empty() &&
           list->index < static_cast<int>(list->records.size()) - 1;
}
