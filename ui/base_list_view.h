// The editor's scrolling list of fixed-size tiles, in a grid that wraps at the view's width or in
// one row; one item is selected at a time, and an empty list shows a message. GUI thread.
#pragma once

#include "core/rx/disposable.h"

#include <QList>
#include <QSize>
#include <QWidget>

class BaseListItem;
class QLabel;
class ScrollArea;

class QScrollBar;

class BaseListView : public QWidget {
    Q_OBJECT

public:
    enum LayoutMode { Grid = 1, Row = 2 };

    explicit BaseListView(int layoutMode, QWidget* parent = nullptr);

    void setEmptyText(const QString& text);
    void setItems(const QList<BaseListItem*>& items);
    void clearItems();
    void selectIndex(int index);
    void selectItem(BaseListItem* item);
    void deselectAll();
    int selectedIndex() const;
    BaseListItem* selectedItem() const;
    BaseListItem* findItemByKey(const QString& key) const;
    void activateIndex(int index);

    const QList<BaseListItem*>& items() const { return m_items; }
    int columns() const { return m_columns; }
    QWidget* contentWidget() const { return m_content; }
    ScrollArea* scrollArea() const { return m_scrollArea; }
    QLabel* messageLabel() const { return m_messageLabel; }
    // Drawn over the tiles' right edge while the grid is taller than the view.
    QScrollBar* overlayScrollBar() const { return m_overlayBar; }

signals:
    void itemClicked(int index);
    void itemDoubleClicked(int index);

public slots:
    void handleItemClicked(BaseListItem* item);
    void handleItemDoubleClicked(BaseListItem* item);
    void handle_setViewEnabled(bool enable);

protected:
    virtual void onItemActivated(int index);
    virtual void onItemDoubleClicked(int index);
    virtual void onSelectionChanged();
    virtual QSize itemSize() const { return m_itemSize; }

    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    morvanta::rx::CompositeDisposable m_subscriptions;
    QSize m_itemSize;
    QSize m_spacing;

private:
    void updateEmptyState();
    void placeOverlayBar();
    void ensureVisible(BaseListItem* item);

    int m_layoutMode = Grid;
    ScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_messageLabel = nullptr;
    QScrollBar* m_overlayBar = nullptr;
    QList<BaseListItem*> m_items;
    int m_columns = 1;
};
