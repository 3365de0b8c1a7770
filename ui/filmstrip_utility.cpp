/*
 * Gives the utility tool base its title, Filmstrip.
 */
#include "ui/filmstrip_utility.h"

#include "ui/utility_tool_header.h"

#include <QLabel>

FilmstripUtility::FilmstripUtility(QWidget* parent)
    : UtilityTool(parent) {
    header()->titleLabel()->setText("Filmstrip");
}
