// The helpers through which the program asks and tells the user: each runs its dialog modally
// and returns when it closes. GUI thread.
#pragma once

#include <QString>

#include <functional>

class BaseDialog;
class QWidget;

void showMessageDialog(const QString& text);
void showErrorMessage(const QString& text);
// True when the user answered yes.
bool showConfirmation(const QString& text, const QString& yesText = {}, const QString& noText = {});
// True when the user chose to update the film profiles now.
bool askFilmProfilesUpdate();

// Runs any of the program's dialogs modally (or through the answerer); true when accepted.
bool runDialog(BaseDialog& dialog);
// Moves the dialog to the middle of the parent; nothing when either is missing.
void centerDialogOver(QWidget* dialog, QWidget* parent);

// Tests answer the helpers' dialogs here instead of a person: the answerer gets each dialog
// before it would be shown and returns whether it is accepted. Empty: dialogs run modally.
// Process-wide: the helpers are free functions called from deep in the widgets, which have no
// owner a test could hand an answerer to.
using DialogAnswerer = std::function<bool(BaseDialog& dialog)>;
void setDialogAnswerer(DialogAnswerer answerer);
