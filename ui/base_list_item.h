// A fixed-size tile of the editor's lists. It reports clicks and carries the "selected"
// property that the style sheets match, on itself and on the labels a subclass adds. GUI thread.
#pragma once

#include "core/rx/disposable.h"

#include <QList>
#include <QWidget>

class BaseListItem : public QWidget {
    Q_OBJECT

public:
    BaseListItem(QSize itemSize, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }

    virtual void setSelected(bool selected);
    virtual void setItemSize(QSize size);
    virtual void showContextMenu(QContextMenuEvent* event);
    // The item's identity within its list.
    virtual QString key() const = 0;

signals:
    void itemClicked(BaseListItem* item);
    void itemDoubleClicked(BaseListItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    morvanta::rx::CompositeDisposable m_subscriptions;
    // Widgets whose "selected" property follows the item's; the item itself first.
    QList<QWidget*> m_styledWidgets;

private:
    bool m_selected = false;
};
