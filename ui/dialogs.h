// The helpers through which the program asks and tells the user: each runs its dialog modally
// and returns when it closes. GUI thread.
#pragma once

#include <QString>

#include <functional>

class BaseDialog;

void showMessageDialog(const QString& text);
void showErrorMessage(const QString& text);
// True when the user answered yes.
bool showConfirmation(const QString& text, const QString& yesText = {}, const QString& noText = {});
// True when the user chose to update the film profiles now.
bool askFilmProfilesUpdate();

// Tests answer the helpers' dialogs here instead of a person: the answerer gets each dialog
// before it would be shown and returns whether it is accepted. Empty: dialogs run modally.
using DialogAnswerer = std::function<bool(BaseDialog& dialog)>;
void setDialogAnswerer(DialogAnswerer answerer);
