// The undo history over a document of its own and a clock the test moves: coalescing, trimming,
// the redo branch, what is never recorded, and the render level of each restore.
#include "app/undo_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Drives UndoHistory with a document made for the test and a clock that moves only when a test
// moves it. Document is the host: it owns the record list the history fills and keeps the settings
// handed to restore, so a test can compare what was recorded with what came back. The Undo fixture
// connects the two and configures the history. Changes enter through save_state, and the time
// since the last record decides whether they wait, merge or become a step.
class Document final : public UndoHost {
public:
    // Null stands for no open document. Otherwise the history works directly on this object's
    // list, which the document keeps owning.
    UndoRecordList* currentRecordList() override { return open ? &list : nullptr; }
    void restore(const EditSettings& settings) override { restored.push_back(settings); }

    bool open = true;
    UndoRecordList list;
    std::vector<EditSettings> restored;
};

// A change is told apart by its grain amount.
EditSettings change(float amount, int level = RENDER_STATE) {
    EditSettings settings;
    settings.state.grain_options.amount.value = amount;
    settings.level = level;
    // Both flags are set on each change, so the checks that the history clears them have something
    // to find.
    settings.skipToolRefresh = true;
    settings.presetApplied = true;
    return settings;
}

float amountOf(const EditSettings& settings) {
    return settings.state.grain_options.amount.value;
}

class Undo : public ::testing::Test {
protected:
    // The clock callback reads the fixture's current time at each call, so adding to it takes
    // effect at once.
    Undo()
        : history([this] { return now; }) {
        history.setHost(&document);
        // The interval of 1000 acts as milliseconds: a change 300 ms after a record waits, one 2 s
        // after it is recorded. The second value is the maximum number of records, the third
        // switches recording on.
        history.configure(1000, 100, true);
    }

    // A change after a quiet interval.
    void quietChange(float amount, int level = RENDER_STATE) {
        now += 2s;
        history.save_state(change(amount, level));
    }
    std::vector<float> recorded() const {
        std::vector<float> out;
        for (const auto& record : document.list.records) {
            out.push_back(amountOf(record));
        }
        return out;
    }

    // The clock and the document are declared before the history, so they exist when it is built
    // and outlive it.
    std::chrono::steady_clock::time_point now{};
    Document document;
    UndoHistory history;
};

TEST_F(Undo, AChangeSoonAfterARecordWaitsAndUndoRecordsItFirst) {
    quietChange(1);
    now += 300ms;
    history.save_state(change(2));
    EXPECT_EQ(recorded(), std::vector<float>{1});
    // Undo first records the waiting 2 and then steps back to 1. Without that first step, 2 would
    // be lost and redo could not reach it.
    history.undo();
    EXPECT_EQ(recorded(), (std::vector<float>{1, 2}));
    ASSERT_EQ(document.restored.size(), 1u);
    EXPECT_EQ(amountOf(document.restored[0]), 1);
    // The mark matters when restored settings are saved again: such a change is not recorded.
    EXPECT_TRUE(document.restored[0].fromHistory);
    EXPECT_FALSE(document.restored[0].skipToolRefresh);
    EXPECT_FALSE(document.list.records[0].presetApplied); // stored with the flags cleared
}

// The end of a drag is recorded before the next change, so undo returns to it.
TEST_F(Undo, TheLastValueOfADragSurvivesUndoAndRedo) {
    quietChange(10);
    for (float value : {11.f, 12.f, 13.f}) {
        now += 100ms;
        history.save_state(change(value));
    }
    // The values 11, 12 and 13 all fell within 300 ms of the first record and waited, each
    // replacing the one before. This change records the waiting 13 and then itself, giving 10, 13,
    // 50.
    quietChange(50);
    EXPECT_EQ(recorded(), (std::vector<float>{10, 13, 50}));
    history.undo();
    EXPECT_EQ(amountOf(document.restored.back()), 13);
    history.redo();
    EXPECT_EQ(amountOf(document.restored.back()), 50);
}

// Past the document's first record a drag is one step holding its last value, and a restore
// across it redoes what its deepest change needed; a change soon after a redo is a step of its own.
TEST_F(Undo, ADragAfterTheFirstRecordIsOneStep) {
    quietChange(1);
    // This one is recorded after 1, and the drag values then overwrite it in place, so 10 is gone
    // and 13 stands in its position. In the test above, the drag followed the document's first
    // record, which is kept.
    quietChange(10, RASTER_SOURCE);
    for (float value : {11.f, 12.f, 13.f}) {
        now += 100ms;
        history.save_state(change(value));
    }
    EXPECT_EQ(recorded(), (std::vector<float>{1, 13}));
    history.undo();
    ASSERT_EQ(document.restored.size(), 1u);
    EXPECT_EQ(amountOf(document.restored[0]), 1);
    // The last drag value needed only RENDER_STATE, but the merged record keeps the deeper level
    // of the change that began it.
    EXPECT_EQ(document.restored[0].level, RASTER_SOURCE);
    history.redo();
    EXPECT_EQ(amountOf(document.restored.back()), 13);
    now += 100ms;
    // Although only 100 ms have passed, 20 does not overwrite the 13 just restored. It waits, and
    // undo records it before going back.
    history.save_state(change(20));
    history.undo();
    EXPECT_EQ(recorded(), (std::vector<float>{1, 13, 20}));
    EXPECT_EQ(amountOf(document.restored.back()), 13);
}

TEST_F(Undo, TheOldestRecordsGoBeyondTheMaximum) {
    history.configure(1000, 3, true);
    for (float value : {1.f, 2.f, 3.f, 4.f, 5.f}) {
        quietChange(value);
    }
    EXPECT_EQ(recorded(), (std::vector<float>{3, 4, 5}));
    // The index counts from zero and points at the current record, so 2 is the last of the three
    // left after 1 and 2 were dropped.
    EXPECT_EQ(document.list.index, 2);
    EXPECT_TRUE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

TEST_F(Undo, AChangeAfterAnUndoCutsTheRedoBranch) {
    for (float value : {1.f, 2.f, 3.f}) {
        quietChange(value);
    }
    history.undo();
    history.undo();
    EXPECT_TRUE(history.canRedo());
    // Two undos led back to 1, so 2 and 3 are dropped before 9 is appended.
    quietChange(9);
    EXPECT_EQ(recorded(), (std::vector<float>{1, 9}));
    EXPECT_FALSE(history.canRedo());
}

TEST_F(Undo, HistoryAndViewChangesAreNeverRecorded) {
    quietChange(1);
    // Pointers to members let the loop set one mark at a time, so each is shown to be enough by
    // itself.
    for (auto mark : {&EditSettings::fromHistory, &EditSettings::viewOnly}) {
        EditSettings settings = change(2);
        settings.*mark = true;
        // With the interval well past, timing cannot be the reason that nothing is recorded.
        now += 2s;
        history.save_state(settings);
    }
    history.configure(1000, 100, false);
    quietChange(3);
    EXPECT_EQ(recorded(), std::vector<float>{1});
    // A single record leaves no earlier one to return to.
    EXPECT_FALSE(history.canUndo());
}

TEST_F(Undo, ARestoreGoesBackAsFarAsEitherRecordNeeded) {
    // The deeper level of the two records decides, with LOAD as the exception: undoing to a loaded
    // state gives CROP, or RAW_PROCESS when its raw processor is not "none". Redo from there to
    // RENDER_STATE gives CROP in both cases.
    const struct {
        const char* name;
        int olderLevel;
        std::string rawProcessor;
        int newerLevel;
        int undoLevel;
        int redoLevel;
    } rows[] = {
        {"render state back to a crop", CROP, "none", RENDER_STATE, CROP, CROP},
        {"a crop back to render state", RENDER_STATE, "none", CROP, CROP, CROP},
        {"back to the load, no raw processor", LOAD, "none", RENDER_STATE, CROP, CROP},
        {"back to the load of a raw file", LOAD, "mv", RENDER_STATE, RAW_PROCESS, CROP},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty list for each row makes the older change the document's first record again.
        document.list = {};
        document.restored.clear();
        EditSettings older = change(1, row.olderLevel);
        older.rawProcessor = row.rawProcessor;
        now += 2s;
        history.save_state(older);
        quietChange(2, row.newerLevel);
        history.undo();
        ASSERT_EQ(document.restored.size(), 1u);
        EXPECT_EQ(document.restored[0].level, row.undoLevel);
        history.redo();
        ASSERT_EQ(document.restored.size(), 2u);
        EXPECT_EQ(document.restored[1].level, row.redoLevel);
    }
}

TEST_F(Undo, WithoutADocumentNothingHappens) {
    // The host now returns a null list, and saving, undo and redo all have to cope with it.
    document.open = false;
    quietChange(1);
    history.undo();
    history.redo();
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_TRUE(document.restored.empty());
    EXPECT_EQ(history.current_record_list(), nullptr);
}

} // namespace
