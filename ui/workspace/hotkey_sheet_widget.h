// The keyboard shortcut sheet: every command with a hotkey, grouped by category, its keys drawn
// as key caps, filtered while the user types (without regard to case). GUI thread.
#pragma once

#include "commands/hotkey.h"

#include <QList>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

class HotkeySheetWidget : public QWidget {
    Q_OBJECT

public:
    explicit HotkeySheetWidget(QWidget* parent = nullptr,
                               const std::vector<commands::HotkeySheetGroup>& groups = {});

    void rebuild(const std::vector<commands::HotkeySheetGroup>& groups);
    void applyFilter(const QString& text);

    QLineEdit* searchField() const { return m_search; }
    // Shown in place of the list when a search matches no row.
    QLabel* noMatchLabel() const { return m_noMatch; }
    // The group widgets in order, for the ones that are shown and their rows.
    QList<QWidget*> groupWidgets() const;
    QList<QWidget*> rowWidgets() const;

private:
    struct Row {
        QWidget* widget = nullptr;
        QString searchText;
    };
    struct Group {
        QWidget* widget = nullptr;
        QList<Row> rows;
    };

    QLineEdit* m_search = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QLabel* m_noMatch = nullptr;
    QList<Group> m_groups;
};
