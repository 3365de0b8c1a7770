// The shortcut sheet: its groups, rows and key caps, and the search over them.
#include "app/style_sheet.h"
#include "tests/ui/test_application.h"
#include "ui/workspace/hotkey_sheet_dialog.h"
#include "ui/workspace/hotkey_sheet_widget.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The order here is a contract with the tests below: row and group indexes count through these
// groups from top to bottom, giving rows 0 to 3 in groups 0 to 2. Adding or moving a row shifts
// the expected vectors and the cap count.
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
    HotkeySheetWidget sheet;
    sheet.rebuild(sampleRows());
    sheet.show();
    const auto groups = sheet.groupWidgets();
    const auto rows = sheet.rowWidgets();
    ASSERT_EQ(groups.size(), 3);
    ASSERT_EQ(rows.size(), 4);
    // A group stays visible while at least one of its rows does. "Edit" shows Redo through its
    // group's title, since its hint and caps lack the word. The command ids are not searched:
    // "ck.editor.view.Compare" contains "edit", yet row 2 stays hidden.
    const struct {
        const char* search;
        std::vector<bool> rowsShown;
        std::vector<bool> groupsShown;
    } cases[] = {
        {"", {true, true, true, true}, {true, true, true}},
        {"   ", {true, true, true, true}, {true, true, true}},
        {"Edit", {true, true, false, false}, {true, false, false}},
        {"  Redo ", {false, true, false, false}, {true, false, false}},
        {"undo", {true, false, false, false}, {true, false, false}},
        {"EDIT", {true, true, false, false}, {true, false, false}},
        {"Shift", {false, true, false, false}, {true, false, false}},
        {"Quick", {false, false, false, true}, {false, false, true}},
        {"nothing like it", {false, false, false, false}, {false, false, false}},
    };
    // One sheet serves the whole table, so each search must also bring back rows that the previous
    // one hid. The sheet has to be shown beforehand, because isVisible is false for children of a
    // hidden parent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        sheet.searchField()->setText(c.search);
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->isVisible(), c.rowsShown[i]) << "row " << i;
        }
        for (int i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i]->isVisible(), c.groupsShown[i]) << "group " << i;
        }
        const bool none = std::ranges::none_of(c.rowsShown, [](bool shown) { return shown; });
        EXPECT_EQ(sheet.noMatchLabel()->isVisible(), none);
        if (none) {
            // The message quotes the search without its outer spaces, so the comparison trims it
            // too.
            EXPECT_TRUE(sheet.noMatchLabel()->text().contains(QString(c.search).trimmed()));
        }
    }
}

// Relative luminance of an sRGB colour: each channel is scaled to 0..1, made linear and weighted.
// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QColor c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The sheet is drawn on the editor's dark panel: its headers, hints and key caps read clearly.
TEST(HotkeySheet, TextStandsOutFromTheSheetsBackground) {
    testApplication();
    for (const char* face : {"Regular", "Bold", "Medium", "Light"}) {
        QFontDatabase::addApplicationFont(QString(":/fonts/Roboto-%1.ttf").arg(face));
    }
    loadStyleSheet();
    HotkeySheetDialog dialog;
    auto* sheet = dialog.findChild<HotkeySheetWidget*>();
    ASSERT_NE(sheet, nullptr);
    sheet->rebuild(sampleRows());
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    QDir().mkpath(MORVANTA_SCREENSHOT_DIR);
    shot.save(QString(MORVANTA_SCREENSHOT_DIR) + "/hotkey_sheet.png");
    const QColor background = shot.pixelColor(4, 4);
    EXPECT_LT(luminance(background), 0.1) << "a dark panel";
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        // Key caps are left out because the check below demands the sheet's own ground under the
        // label.
        if (!label->isVisible() || label->property("hkKeycap").toBool()) {
            continue;
        }
        SCOPED_TRACE(label->text().toStdString());
        // The shot is of the dialog, so the label's position is mapped into the dialog's
        // coordinates before pixels are read.
        const QRect area(label->mapTo(&dialog, QPoint(0, 0)), label->size());
        // The label's own ground must be the sheet's, and its brightest texel (the text) far
        // from it.
        const QColor ground = shot.pixelColor(area.topLeft());
        EXPECT_EQ(ground, background);
        double brightest = 0.0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                brightest = std::max(brightest, luminance(shot.pixelColor(x, y)));
            }
        }
        // This is the contrast ratio of text to ground. Over pure black, the brightest pixel needs
        // a luminance of at least 4.5 * 0.05 - 0.05 = 0.175.
        EXPECT_GE((brightest + 0.05) / (luminance(ground) + 0.05), 4.5);
    }
}

TEST(HotkeySheet, HeadersHintsAndKeyCaps) {
    testApplication();
    HotkeySheetWidget sheet;
    sheet.rebuild(sampleRows());
    int headers = 0;
    int caps = 0;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        // A label without the property yields an invalid variant, which converts to false and adds
        // 0.
        headers += label->property("hkGroupHeader").toBool();
        caps += label->property("hkKeycap").toBool();
    }
    EXPECT_EQ(headers, 2); // the untitled group has none
    // Two caps for Undo, three for Redo, and one each for Space and F1.
    EXPECT_EQ(caps, 7);
    const QLabel* hint = sheet.rowWidgets()[0]->findChild<QLabel*>();
    EXPECT_EQ(hint->text(), "Undo last edit");
    EXPECT_TRUE(hint->property("hkHint").toBool());
}

} // namespace
