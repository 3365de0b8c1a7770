// The editor's one style sheet: seven style-sheet resources concatenated, with the variable
// tokens of the first one replaced by their values. GUI thread only.
#pragma once

#include <QString>

// Assembles the sheet from the resources and stores it as the shared text, replacing it.
void loadStyleSheet();
// The shared text; empty until the first loadStyleSheet.
const QString& sharedStyleSheet();
// Replaces every "_var_<name>" defined in the text's VARIABLES_BEGIN/END block by its value,
// longest names first and on word boundaries only.
QString applyStyleVariables(const QString& text);
