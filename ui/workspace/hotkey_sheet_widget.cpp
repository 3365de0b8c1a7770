/*
 * Builds the shortcut rows once for a set of groups and afterwards only shows and hides them.
 * rebuild creates the widgets and records each row with one search string; applyFilter walks these
 * records whenever the search text changes and sets the visibility of the rows, the groups and the
 * no-match label. m_groups holds plain pointers into the scroll area's current content, so it has
 * to be refilled whenever that content is replaced.
 */
#include "ui/workspace/hotkey_sheet_widget.h"

#include "commands/hotkey_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

HotkeySheetWidget::HotkeySheetWidget(QWidget* parent,
                                     const std::vector<commands::HotkeySheetGroup>& groups)
    : QWidget(parent)
    , m_search(new QLineEdit(this))
    , m_scrollArea(new QScrollArea(this))
    , m_noMatch(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_search->setPlaceholderText("Search shortcuts\u2026");
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search, 0);
    m_noMatch->setProperty("hkHint", true);
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->hide();
    layout->addWidget(m_noMatch, 0);
    // The dialog's panel colour shows through the list, as on the editor's other panels.
    m_scrollArea->setProperty("transparentScroll", true);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scrollArea, 1);
    connect(m_search, &QLineEdit::textChanged, this, &HotkeySheetWidget::applyFilter);
    rebuild(groups);
}

void HotkeySheetWidget::rebuild(const std::vector<commands::HotkeySheetGroup>& groups) {
    // These pointers lead into the old content, which setWidget deletes further down.
    m_groups.clear();
    // Made without a parent, since the scroll area takes ownership in setWidget.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 12, 0);
    contentLayout->setSpacing(0);
    for (const commands::HotkeySheetGroup& group : groups) {
        Group recorded;
        recorded.widget = new QWidget(content);
        auto* groupLayout = new QVBoxLayout(recorded.widget);
        groupLayout->setContentsMargins(0, 0, 0, 16);
        groupLayout->setSpacing(2);
        const QString category = QString::fromStdString(group.category);
        // A group without a category gets no header, but its rows are still listed.
        if (!category.isEmpty()) {
            auto* header = new QLabel(category, recorded.widget);
            header->setProperty("hkGroupHeader", true);
            groupLayout->addWidget(header);
        }
        for (const commands::HotkeySheetRow& row : group.rows) {
            auto* rowWidget = new QWidget(recorded.widget);
            auto* rowLayout = new QHBoxLayout(rowWidget);
            rowLayout->setContentsMargins(12, 2, 0, 2);
            rowLayout->setSpacing(4);
            const QString description = QString::fromStdString(row.description);
            auto* hint = new QLabel(description, rowWidget);
            hint->setProperty("hkHint", true);
            rowLayout->addWidget(hint);
            rowLayout->addStretch();
            for (const QString& key : row.keys) {
                auto* cap = new QLabel(key, rowWidget);
                cap->setProperty("hkKeycap", true);
                cap->setAlignment(Qt::AlignCenter);
                rowLayout->addWidget(cap);
            }
            groupLayout->addWidget(rowWidget);
            // Category "File", description "Open" and the keys "Ctrl" and "O" give "File Open Ctrl
            // O". Typing a category therefore finds all its rows, and "ctrl o" matches where
            // "ctrl+o" does not.
            const QString searchText =
                QStringList{category, description, row.keys.join(' ')}.join(' ').trimmed();
            recorded.rows.append({rowWidget, searchText});
        }
        contentLayout->addWidget(recorded.widget);
        m_groups.append(recorded);
    }
    contentLayout->addStretch();
    // Called after the layout is in place, as QScrollArea asks; it also deletes the content of an
    // earlier rebuild.
    m_scrollArea->setWidget(content);
    // setWidget turns the palette's light fill on; the rows lie on the panel colour.
    content->setAutoFillBackground(false);
    // New rows start out visible whatever the search field holds, so the current text is applied
    // to them at once.
    applyFilter(m_search->text());
}

void HotkeySheetWidget::applyFilter(const QString& text) {
    // A search of spaces only counts as empty and shows every row.
    const QString needle = text.trimmed();
    bool anyShown = false;
    for (const Group& group : m_groups) {
        bool any = false;
        for (const Row& row : group.rows) {
            const bool shown =
                needle.isEmpty() || row.searchText.contains(needle, Qt::CaseInsensitive);
            row.widget->setVisible(shown);
            any = any || shown;
        }
        // Hiding the group takes its header along. A group without rows stays hidden even when the
        // search is empty.
        group.widget->setVisible(any);
        anyShown = anyShown || any;
    }
    // A sheet without any rows shows no message until something is typed.
    const bool nothing = !needle.isEmpty() && !anyShown;
    m_noMatch->setText(nothing ? QString("No shortcut matches \u201c%1\u201d").arg(needle)
                               : QString());
    m_noMatch->setVisible(nothing);
}

QList<QWidget*> HotkeySheetWidget::groupWidgets() const {
    QList<QWidget*> widgets;
    for (const Group& group : m_groups) {
        widgets.append(group.widget);
    }
    return widgets;
}

QList<QWidget*> HotkeySheetWidget::rowWidgets() const {
    QList<QWidget*> widgets;
    for (const Group& group : m_groups) {
        for (const Row& row : group.rows) {
            widgets.append(row.widget);
        }
    }
    return widgets;
}
