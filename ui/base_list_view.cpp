/*
 * Lays out tiles on a content widget inside a scroll area and keeps one of them selected.
 * setItems() takes over the tiles, places them by the layout mode and connects their signals; a
 * resize runs it again with the same list, because the column count depends on the width. A click
 * goes through handleItemClicked(), which selects, then calls the hook for subclasses, then emits
 * the index. The empty message and the overlay scroll bar follow from the current list, so each
 * change to it ends in updateEmptyState().
 */
#include "ui/base_list_view.h"

#include "ui/base_list_item.h"
#include "ui/scroll_area.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

BaseListView::BaseListView(int layoutMode, QWidget* parent)
    : QWidget(parent)
    , m_layoutMode(layoutMode)
    , m_scrollArea(new ScrollArea(this))
    , m_content(new QWidget)
    , m_emptyState(new QWidget(this))
    , m_messageLabel(new QLabel(m_emptyState))
    , m_overlayBar(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_StyledBackground);
    setContentsMargins(0, 0, 0, 0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    // The content widget was made without a parent; the scroll area takes ownership of it here.
    m_scrollArea->setWidget(m_content);
    outer->addWidget(m_scrollArea);
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_messageLabel, 0, Qt::AlignCenter);
    outer->addWidget(m_emptyState);
    setEmptyText("No items to display");
    // The grid fills the panel's width exactly, so its scroll bar lies over the tiles instead of
    // taking a column's room; it mirrors the scroll area's own, which stays hidden.
    QScrollBar* inner = m_scrollArea->verticalScrollBar();
    // The range is copied first, then placeOverlayBar() decides from the inner bar whether there
    // is anything to scroll.
    connect(inner, &QScrollBar::rangeChanged, this, [this](int low, int high) {
        m_overlayBar->setRange(low, high);
        placeOverlayBar();
    });
    // The two bars drive each other. This doesn't loop, because a scroll bar reports a value only
    // when it changes.
    connect(inner, &QScrollBar::valueChanged, m_overlayBar, &QScrollBar::setValue);
    connect(m_overlayBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    updateEmptyState();
}

void BaseListView::placeOverlayBar() {
    QScrollBar* inner = m_scrollArea->verticalScrollBar();
    m_overlayBar->setPageStep(inner->pageStep());
    m_overlayBar->setSingleStep(inner->singleStep());
    const int extent = m_overlayBar->sizeHint().width();
    m_overlayBar->setGeometry(width() - extent, 0, extent, height());
    m_overlayBar->setVisible(!m_items.isEmpty() && inner->maximum() > inner->minimum());
    // The bar is a sibling of the scroll area, so it must be on top to be seen and to get the
    // mouse.
    m_overlayBar->raise();
}

void BaseListView::setEmptyText(const QString& text) {
    m_messageLabel->setText(text);
    m_messageLabel->adjustSize();
    // Again once the style sheet applied in between has sized the font.
    QTimer::singleShot(10, m_messageLabel, [label = m_messageLabel] { label->adjustSize(); });
}

void BaseListView::setItems(const QList<BaseListItem*>& items) {
    // Tiles left out of the new list are dropped for good. Deletion is deferred, as this may run
    // inside a signal from the very tile being removed.
    for (BaseListItem* item : m_items) {
        if (!items.contains(item)) {
            disconnect(item, &BaseListItem::itemClicked, this, &BaseListView::handleItemClicked);
            disconnect(item, &BaseListItem::itemDoubleClicked, this,
                       &BaseListView::handleItemDoubleClicked);
            item->setParent(nullptr);
            item->deleteLater();
        }
    }

    const int w = m_itemSize.width();
    const int h = m_itemSize.height();
    const int sw = std::max(0, m_spacing.width());
    const int sh = std::max(0, m_spacing.height());
    QList<QPoint> positions;
    QSize total(0, 0);
    if (!items.isEmpty()) {
        if (m_layoutMode == Grid) {
            // The last column needs no gap after it, so one spacing is added to the width before
            // dividing: at width 320 with tiles of 100 and gaps of 10, (320 + 10) / 110 gives 3
            // columns, and tile 3 starts the second row.
            const int viewWidth = width();
            // A cell of no width would divide by zero; such a grid has one column.
            m_columns = w + sw > 0 ? std::max(1, (viewWidth + sw) / (w + sw)) : 1;
            int x = 0;
            int y = 0;
            for (int i = 0; i < items.size(); ++i) {
                if (i > 0 && i % m_columns == 0) {
                    x = 0;
                    y += h + sh;
                }
                positions.append(QPoint(x, y));
                x += w + sw;
            }
            // y is the top of the last row, so the height covers that row plus one gap below it.
            total = QSize(viewWidth, y + h + sh);
        } else {
            for (int i = 0; i < items.size(); ++i) {
                positions.append(QPoint(i * (w + sw), 0));
            }
            total = QSize(positions.last().x() + w + sw, h);
        }
    }

    for (int i = 0; i < items.size(); ++i) {
        BaseListItem* item = items[i];
        // A tile already on the content widget is connected already; without this test each resize
        // would add another connection and one click would be handled several times.
        if (item->parentWidget() != m_content) {
            item->setParent(m_content);
            connect(item, &BaseListItem::itemClicked, this, &BaseListView::handleItemClicked);
            connect(item, &BaseListItem::itemDoubleClicked, this,
                    &BaseListView::handleItemDoubleClicked);
        }
        item->move(positions[i]);
        // Changing a widget's parent hides it, so new tiles have to be shown explicitly.
        item->show();
    }
    // For an empty list this is 0 x 0.
    m_content->setFixedSize(total);
    m_items = items;
    updateEmptyState();
}

void BaseListView::clearItems() {
    for (BaseListItem* item : m_items) {
        // Drops every connection from the tile to this view, so a tile awaiting deletion can no
        // longer report here.
        disconnect(item, nullptr, this, nullptr);
        item->setParent(nullptr);
        item->deleteLater();
    }
    m_items.clear();
    updateEmptyState();
}

void BaseListView::updateEmptyState() {
    m_emptyState->setVisible(m_items.isEmpty());
    m_scrollArea->setVisible(!m_items.isEmpty());
    placeOverlayBar();
    update();
}

void BaseListView::ensureVisible(BaseListItem* item) {
    if (item != nullptr) {
        m_scrollArea->ensureWidgetVisible(item, 50, 50);
    }
}

// An index outside the list, such as -1, clears the selection and scrolls nowhere. The
// onSelectionChanged() hook is not called from here.
void BaseListView::selectIndex(int index) {
    for (int i = 0; i < m_items.size(); ++i) {
        m_items[i]->setSelected(i == index);
    }
    if (index >= 0 && index < m_items.size()) {
        ensureVisible(m_items[index]);
    }
}

// Null or a tile that isn't in the list deselects all tiles, as no entry matches.
void BaseListView::selectItem(BaseListItem* item) {
    for (BaseListItem* each : m_items) {
        each->setSelected(each == item);
    }
    if (m_items.contains(item)) {
        ensureVisible(item);
    }
}

void BaseListView::deselectAll() {
    for (BaseListItem* item : m_items) {
        item->setSelected(false);
    }
    onSelectionChanged();
}

int BaseListView::selectedIndex() const {
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isSelected()) {
            return i;
        }
    }
    return -1;
}

BaseListItem* BaseListView::selectedItem() const {
    const int index = selectedIndex();
    return index >= 0 ? m_items[index] : nullptr;
}

// Returns the first match, so of tiles with equal keys only the earliest can be found.
BaseListItem* BaseListView::findItemByKey(const QString& key) const {
    for (BaseListItem* item : m_items) {
        if (item->key() == key) {
            return item;
        }
    }
    return nullptr;
}

// Takes the same path as a click, so hooks and signal fire as well; an index out of range does
// nothing.
void BaseListView::activateIndex(int index) {
    if (index >= 0 && index < m_items.size()) {
        selectIndex(index);
        handleItemClicked(m_items[index]);
    }
}

void BaseListView::handleItemClicked(BaseListItem* item) {
    // The index is taken before the hook runs, so the signal carries the clicked position even if
    // the hook replaces the list.
    const int index = static_cast<int>(m_items.indexOf(item));
    if (index >= 0) {
        selectItem(item);
        onItemActivated(index);
        emit itemClicked(index);
    }
    onSelectionChanged();
}

void BaseListView::handleItemDoubleClicked(BaseListItem* item) {
    const int index = static_cast<int>(m_items.indexOf(item));
    if (index >= 0) {
        onItemDoubleClicked(index);
    }
}

void BaseListView::handle_setViewEnabled(bool enable) {
    if (isEnabled() != enable) {
        setEnabled(enable);
    }
}

void BaseListView::onItemActivated(int) {}

void BaseListView::onItemDoubleClicked(int) {}

void BaseListView::onSelectionChanged() {}

void BaseListView::mousePressEvent(QMouseEvent* event) {
    // Stops a press on the empty area from travelling on to the parent widget.
    event->accept();
}

void BaseListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Passing the current list removes no tile; it only recomputes columns and positions for the
    // new width.
    setItems(m_items);
    placeOverlayBar();
}

void BaseListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Scrolls the selected tile into view with a margin of 50 pixels; without a selection the null
    // is ignored.
    ensureVisible(selectedItem());
    update();
}
