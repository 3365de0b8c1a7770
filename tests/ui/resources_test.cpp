// The compiled-in look: every image the style sheet names loads, every icon id the editor uses
// has rules, the fonts and cursors are there, and an icon button actually shows its glyph.
#include "app/style_sheet.h"
#include "test_application.h"
#include "ui/icon_button.h"

#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

TEST(Resources, EveryImageTheSheetNamesLoads) {
    testApplication();
    loadStyleSheet();
    const QString sheet = sharedStyleSheet();
    // Captures the resource path, from ":/" up to the closing bracket; a url() that does not start
    // with ":/" is passed over.
    static const QRegularExpression url("url\\((:/[^)]+)\\)");
    int count = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QString path = it.next().captured(1);
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(QImage(path).isNull());
        ++count;
    }
    // Without this the test would also pass on an empty sheet, where the loop body does not run.
    EXPECT_GT(count, 0);
}

TEST(Resources, EveryIconIdHasItsStateImages) {
    testApplication();
    loadStyleSheet();
    const QString sheet = sharedStyleSheet();
    // The ids are sorted by the states they need: hover and pressed alone, with checked, with
    // disabled, or with both. An icon button that gains or loses such a state has to move to
    // another list.
    const char* plain[] = {"helpButton",   "panelLeftButton", "panelRightButton", "settingsButton",
                           "addButton",    "closeButton",     "deleteButton",     "exportButton",
                           "importButton", "resetButton",     "rotateButton"};
    const char* checkable[] = {"cropButton", "crosshairButton", "likeButton", "lockButton"};
    const char* disableable[] = {"lastSettingsButton", "redoButton", "resetAllButton",
                                 "undoButton"};
    const char* both[] = {"clippingButton", "histogramButton", "previewButton", "zoomButton"};
    // The space and brace after the state make the match exact. has("undoButton", "") looks for
    // [iconId="undoButton"] { and is not satisfied by the :hover rule of the same id.
    const auto has = [&](const char* id, const char* state) {
        return sheet.contains(QString("[iconId=\"%1\"]%2 {").arg(id, state));
    };
    const auto expectStates = [&](const char* id, bool checked, bool disabled) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(has(id, "") && has(id, ":hover") && has(id, ":pressed"));
        // Compared with the expected value, not just required: a button listed as plain fails if
        // the sheet holds the checked pair or a disabled rule for it.
        EXPECT_EQ(has(id, ":checked") && has(id, ":checked:hover"), checked);
        EXPECT_EQ(has(id, ":disabled"), disabled);
    };
    for (const char* id : plain) {
        expectStates(id, false, false);
    }
    for (const char* id : checkable) {
        expectStates(id, true, false);
    }
    for (const char* id : disableable) {
        expectStates(id, false, true);
    }
    for (const char* id : both) {
        expectStates(id, true, true);
    }
    EXPECT_TRUE(sheet.contains("[iconId=\"settingsButton\"][updateAvailable=\"true\"] {"));
    EXPECT_TRUE(sheet.contains("[iconId=\"SliderMarker\"] {"));
}

TEST(Resources, FontsAndCursors) {
    testApplication();
    for (const char* face : {"Regular", "Bold", "Medium", "Light"}) {
        SCOPED_TRACE(face);
        const int id =
            QFontDatabase::addApplicationFont(QString(":/fonts/Roboto-%1.ttf").arg(face));
        // addApplicationFont() returns -1 when a font cannot be loaded, and the family lookup
        // below needs a valid id.
        ASSERT_NE(id, -1);
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("Roboto"));
    }
    // The same cursor at one, two and three times the 24 px size.
    const std::pair<const char*, int> cursors[] = {{"", 24}, {"@2x", 48}, {"@3x", 72}};
    for (const auto& [suffix, side] : cursors) {
        SCOPED_TRACE(suffix);
        const QImage cursor(QString(":/cursors/cursorCrosshair%1.png").arg(suffix));
        // Stops here on a wrong size, as the pixels read below would then be the wrong ones or lie
        // outside the image.
        ASSERT_EQ(cursor.size(), QSize(side, side));
        // The aim point is left clear; the arms are drawn around it.
        EXPECT_EQ(qAlpha(cursor.pixel(12 * side / 24, 12 * side / 24)), 0);
        // Points are given on the 24 px grid and scaled by side / 24: for the 48 px image the
        // centre is (24, 24) and the point on the upper arm is (24, 8).
        EXPECT_GT(qAlpha(cursor.pixel(12 * side / 24, 4 * side / 24)), 0);
    }
}

// Counts pixels whose red, green and blue differences from the colour add up to less than 12. The
// sum is taken before the comparison, which adds 0 or 1. Against (181, 181, 181), a pixel of (178,
// 184, 185) differs by 3 + 3 + 4 = 10 and counts; one 5 off in each channel differs by 15 and does
// not.
int pixelsNear(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                         std::abs(c.blue() - colour.blue()) <
                     12;
        }
    }
    return count;
}

TEST(Resources, IconButtonsShowTheirGlyphPerState) {
    testApplication();
    loadStyleSheet();
    QWidget window;
    // Set on the parent, the sheet reaches the three buttons inside it.
    window.setStyleSheet(sharedStyleSheet());
    auto* undo = new IconButton("iconButton44", "undoButton", &window);
    auto* zoom = new IconButton("iconButton44", "zoomButton", &window);
    auto* lock = new IconButton("iconButton22", "lockButton", &window);
    zoom->setCheckable(true);
    // The zoom button is checked before it is grabbed, so its glyph is looked for in the blue of
    // the checked state and not in the grey of the idle one.
    zoom->setChecked(true);
    zoom->move(50, 0);
    lock->move(100, 0);
    window.resize(200, 60);
    window.show();
    EXPECT_EQ(undo->size(), QSize(44, 44));
    EXPECT_EQ(lock->size(), QSize(22, 22));
    EXPECT_GT(pixelsNear(undo->grab().toImage(), QColor(181, 181, 181)), 10);
    EXPECT_GT(pixelsNear(zoom->grab().toImage(), QColor(0, 143, 193)), 10);
    undo->setEnabled(false);
    EXPECT_GT(pixelsNear(undo->grab().toImage(), QColor(80, 80, 80)), 10);
    // The disabled glyph must replace the normal one: not one pixel near the idle grey may remain.
    EXPECT_EQ(pixelsNear(undo->grab().toImage(), QColor(181, 181, 181)), 0);
}

} // namespace
