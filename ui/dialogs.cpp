/*
 * Runs the program's message and question dialogs and reports whether they were accepted. The
 * helpers build a dialog on the stack and pass it to run(), which centres it and then either asks
 * the installed answerer or blocks in exec(). The answerer is state shared by all of them.
 */
#include "ui/dialogs.h"

#include "ui/confirm_dialog.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QWidget>

namespace {

// Returned by reference so that setDialogAnswerer can replace it in place.
DialogAnswerer& answerer() {
    static DialogAnswerer instance;
    return instance;
}

// The helpers' dialogs have no parent: they open over the window the user works in, not in the
// middle of the screen.
void centreOverActiveWindow(BaseDialog& dialog) {
    QWidget* anchor =
        dialog.parentWidget() ? dialog.parentWidget()->window() : QApplication::activeWindow();
    if (!anchor || anchor == &dialog) {
        return;
    }
    // Centring uses the dialog's width and height, which fit its contents only after this call.
    dialog.adjustSize();
    centerDialogOver(&dialog, anchor);
}

bool run(BaseDialog& dialog) {
    centreOverActiveWindow(dialog);
    if (answerer()) {
        // The answer goes through accept() or reject(), so isAccepted() below serves both paths.
        const bool accept = answerer()(dialog);
        accept ? dialog.accept() : dialog.reject();
    } else {
        dialog.exec();
    }
    return dialog.isAccepted();
}

} // namespace

bool runDialog(BaseDialog& dialog) {
    return run(dialog);
}

void centerDialogOver(QWidget* dialog, QWidget* parent) {
    if (!dialog || !parent) {
        return;
    }
    // A 400 wide dialog over a parent at x = 100, 1000 wide, goes to 100 + 300 = 400.
    dialog->move(parent->pos().x() + (parent->width() - dialog->width()) / 2,
                 parent->pos().y() + (parent->height() - dialog->height()) / 2);
}

void setDialogAnswerer(DialogAnswerer answerer_) {
    answerer() = std::move(answerer_);
}

void showMessageDialog(const QString& text) {
    MessageDialog dialog(text);
    run(dialog);
}

void showErrorMessage(const QString& text) {
    MessageDialog dialog(text);
    dialog.setWindowTitle("Error");
    run(dialog);
}

bool showConfirmation(const QString& text, const QString& yesText, const QString& noText) {
    ConfirmDialog dialog(text, yesText, noText);
    dialog.setWindowTitle("Confirmation");
    return run(dialog);
}

bool askFilmProfilesUpdate() {
    ConfirmDialog dialog("Morvanta Film Profiles need to be updated.\n\nPlease update now or use "
                         "the \u2018Update Film Profiles\u2019 button in the Morvanta Preferences "
                         "later.",
                         "Update now", "Later");
    dialog.setWindowTitle("Film Profiles Update");
    return run(dialog);
}
