// The small modal dialogs: keys, buttons, texts, the fixed size, and the helpers run modally.
#include "test_application.h"
#include "ui/confirm_dialog.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"
#include "ui/preset_info_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Compares the whole text and gives null when no button has it, so the tests assert on the result
// before they use it.
QPushButton* button(QWidget& dialog, const QString& text) {
    for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
        if (each->text() == text) {
            return each;
        }
    }
    return nullptr;
}

// Goes straight to the widget and is handled before the call returns, whatever has the keyboard
// focus.
void key(QWidget* widget, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

TEST(Dialogs, KeysAndTheCloseBoxAnswer) {
    testApplication();
    const struct {
        const char* what;
        int key; // 0: the close box
        bool accepted;
    } rows[] = {{"Escape", Qt::Key_Escape, false},
                {"Return", Qt::Key_Return, true},
                {"Enter", Qt::Key_Enter, true},
                {"close box", 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ConfirmDialog dialog("Delete it?", {}, {});
        // Accepted beforehand, so Escape and the close box have to take an acceptance back; a
        // false that was merely the initial value would not pass.
        dialog.accept();
        dialog.show();
        // The cast gives both branches the type void, since close() returns a bool.
        row.key ? key(&dialog, row.key) : (void)dialog.close();
        EXPECT_EQ(dialog.isAccepted(), row.accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
    MessageDialog other("Hello");
    other.show();
    key(&other, Qt::Key_A);
    EXPECT_TRUE(other.isVisible());
}

TEST(Dialogs, ButtonTextsAndOrder) {
    testApplication();
    ConfirmDialog plain("Sure?", {}, {});
    ConfirmDialog named("Update?", "Update now", "Later");
    ASSERT_NE(button(plain, "Yes"), nullptr);
    ASSERT_NE(button(plain, "No"), nullptr);
    ASSERT_NE(button(named, "Update now"), nullptr);
    EXPECT_EQ(button(named, "Yes"), nullptr);
    // The layout places the buttons when the dialog is shown, so positions and widths are compared
    // only after this.
    plain.show();
    EXPECT_LT(button(plain, "No")->x(), button(plain, "Yes")->x());
    EXPECT_EQ(button(plain, "Yes")->width(), 150);
}

// A plain QPushButton gives no click when the mouse is released outside it. The three events
// replay such a drag: the move still holds the left button, and the release, 50 pixels outside the
// corner, no longer does.
TEST(Dialogs, APressDraggedOffTheButtonStillAnswers) {
    testApplication();
    ConfirmDialog dialog("Sure?", {}, {});
    dialog.show();
    QPushButton* yes = button(dialog, "Yes");
    const QPointF inside(5, 5);
    const QPointF outside(-50, -50);
    QMouseEvent press(QEvent::MouseButtonPress, inside, yes->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, outside, yes->mapToGlobal(outside), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, yes->mapToGlobal(outside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(yes, &press);
    QCoreApplication::sendEvent(yes, &move);
    QCoreApplication::sendEvent(yes, &release);
    EXPECT_TRUE(dialog.isAccepted());
}

TEST(Dialogs, ALongMessageGrowsInHeightOnlyAndKeepsIt) {
    testApplication();
    // 40 times 31 characters, far more than one line of a 600 pixel wide dialog holds. Equal
    // minimum and maximum heights below mean that the grown height is fixed.
    MessageDialog dialog(QString("A long message that must wrap. ").repeated(40));
    dialog.show();
    EXPECT_EQ(dialog.width(), 600);
    const int height = dialog.height();
    EXPECT_GT(height, 100);
    EXPECT_EQ(dialog.minimumHeight(), height);
    EXPECT_EQ(dialog.maximumHeight(), height);
    EXPECT_EQ(dialog.property("utilityToolBody").toBool(), true);
}

TEST(Dialogs, PresetInfoFields) {
    testApplication();
    PresetInfoDialog dialog("Warm evening", "someone");
    EXPECT_EQ(dialog.presetName(), "Warm evening");
    // The second line edit holds the author; authorName() must give the edited text, not the one
    // passed to the constructor.
    dialog.findChildren<QLineEdit*>()[1]->setText("");
    EXPECT_EQ(dialog.authorName(), "");
    ASSERT_NE(button(dialog, "Ok"), nullptr);
    ASSERT_NE(button(dialog, "Cancel"), nullptr);
}

// Answers the next modal dialog with a key, as a person would.
void answerWith(int code) {
    // Has to be called before the helper, which blocks in an event loop of its own; the timer
    // fires inside that loop. If no modal dialog is up after 20 ms, no key is sent and the helper
    // goes on waiting.
    QTimer::singleShot(20, [code] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            key(modal, code);
        }
    });
}

TEST(Dialogs, HelpersRunModallyAndReturnTheAnswer) {
    testApplication();
    answerWith(Qt::Key_Escape);
    EXPECT_FALSE(showConfirmation("Delete?"));
    answerWith(Qt::Key_Return);
    EXPECT_TRUE(showConfirmation("Delete?"));
    answerWith(Qt::Key_Escape);
    EXPECT_FALSE(askFilmProfilesUpdate());
    answerWith(Qt::Key_Return);
    // There is no answer to compare: the test passes this point only if Return closes the dialog.
    showErrorMessage("Broken");
}

TEST(Dialogs, TheAnswererSeesEachDialogInsteadOfAPerson) {
    testApplication();
    QStringList seen;
    // The answerer is global and holds `seen` by reference, so it must be cleared before the test
    // ends. Label texts are cut to 20 characters, which is why the first expected entry stops at
    // "Profil".
    setDialogAnswerer([&](BaseDialog& dialog) {
        seen << dialog.windowTitle() + ": " + dialog.findChild<QLabel*>()->text().left(20);
        return true;
    });
    EXPECT_TRUE(askFilmProfilesUpdate());
    showErrorMessage("Could not save");
    EXPECT_TRUE(showConfirmation("Delete?"));
    setDialogAnswerer({});
    EXPECT_EQ(seen, (QStringList{"Film Profiles Update: Morvanta Film Profil",
                                 "Error: Could not save", "Confirmation: Delete?"}));
}

TEST(Dialogs, HelpersOpenCentredOverTheActiveWindow) {
    testApplication();
    QWidget window;
    window.setGeometry(300, 200, 900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    QPoint centre;
    setDialogAnswerer([&](BaseDialog& dialog) {
        // Read while the helper has the dialog open; once the helper returns there is no dialog
        // left to measure.
        centre = dialog.frameGeometry().center();
        return true;
    });
    showErrorMessage("Could not save");
    setDialogAnswerer({});
    const QPoint expected = window.frameGeometry().center();
    // The tolerance is the sum of both axes, room for the rounding of centres to whole pixels.
    EXPECT_LE((centre - expected).manhattanLength(), 4)
        << centre.x() << "," << centre.y() << " vs " << expected.x() << "," << expected.y();
}

} // namespace
