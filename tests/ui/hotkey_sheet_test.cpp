// The shortcut sheet: its groups, rows and key caps, and the search over them.
#include "test_application.h"
#include "ui/hotkey_sheet_widget.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Four rows in three groups, which the tests below number 0 to 3 in this order; the last group has
// an empty title. The search table, the header count and the key cap count all rest on this data.
std::vector<commands::HotkeySheetGroup> sampleRows() {
    return {
        {"Edit",
         {{{"Ctrl", "Z"}, "Undo last edit", "ck.editor.edit.Undo"},
          {{"Ctrl", "Shift", "Z"}, "Redo", "ck.editor.edit.Redo"}}},
        {"View", {{{"Space"}, "Compare with the original", "ck.editor.view.Compare"}}},
        {"", {{{"F1"}, "Quick guide", "ck.global.ShowQuickGuide"}}},
    };
}

TEST(HotkeySheet, SearchShowsMatchingRowsAndTheirGroups) {
    testApplication();
    HotkeySheetWidget sheet(nullptr, false);
    sheet.rebuild(sampleRows());
    // A child widget reports isVisible() only while its window is shown, so without this the rows
    // would read as hidden.
    sheet.show();
    const auto groups = sheet.groupWidgets();
    const auto rows = sheet.rowWidgets();
    ASSERT_EQ(groups.size(), 3);
    ASSERT_EQ(rows.size(), 4);
    // Matching is case-sensitive and ignores blanks around the text: "undo" finds nothing, "  Redo
    // " finds row 1. "Shift" is found through a key cap, and "Edit" also brings up the Redo row,
    // whose hint lacks the word.
    const struct {
        const char* search;
        std::vector<bool> rowsShown;
        std::vector<bool> groupsShown;
    } cases[] = {
        {"", {true, true, true, true}, {true, true, true}},
        {"   ", {true, true, true, true}, {true, true, true}},
        {"Edit", {true, true, false, false}, {true, false, false}},
        {"  Redo ", {false, true, false, false}, {true, false, false}},
        {"undo", {false, false, false, false}, {false, false, false}},
        {"Shift", {false, true, false, false}, {true, false, false}},
        {"Quick", {false, false, false, true}, {false, false, true}},
        {"nothing like it", {false, false, false, false}, {false, false, false}},
    };
    // One sheet serves the cases in turn, so a search must also bring back rows that the search
    // before it hid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        sheet.searchField()->setText(c.search);
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->isVisible(), c.rowsShown[i]) << "row " << i;
        }
        for (int i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i]->isVisible(), c.groupsShown[i]) << "group " << i;
        }
    }
}

TEST(HotkeySheet, HeadersHintsAndKeyCaps) {
    testApplication();
    HotkeySheetWidget sheet(nullptr, false);
    sheet.rebuild(sampleRows());
    int headers = 0;
    int caps = 0;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        // A label without the property yields an invalid QVariant, which toBool() turns into
        // false, so it adds 0.
        headers += label->property("hkGroupHeader").toBool();
        caps += label->property("hkKeycap").toBool();
    }
    EXPECT_EQ(headers, 2); // the untitled group has none
    // One cap per key: 2 + 3 + 1 + 1 = 7.
    EXPECT_EQ(caps, 7);
    const QLabel* hint = sheet.rowWidgets()[0]->findChild<QLabel*>();
    EXPECT_EQ(hint->text(), "Undo last edit");
    EXPECT_TRUE(hint->property("hkHint").toBool());
}

} // namespace
