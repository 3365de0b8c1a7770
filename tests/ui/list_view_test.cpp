// The tile list: grid and row layout, the empty state, reused items, selection and clicks.
#include "test_application.h"
#include "ui/base_list_item.h"
#include "ui/base_list_view.h"
#include "ui/scroll_area.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The smallest concrete item: a fixed 123 x 152 size, and a key that is just the name given, which
// is what findItemByKey() is later asked for.
struct Tile : BaseListItem {
    Tile(QString key)
        : BaseListItem(QSize(123, 152))
        , name(std::move(key)) {}
    QString key() const override { return name; }
    QString name;
};

struct TileList : BaseListView {
    explicit TileList(int mode)
        : BaseListView(mode) {
        // With this spacing the cells repeat every 127 px across and 156 px down; the positions
        // and heights expected below are multiples of these two.
        m_itemSize = QSize(123, 152);
        m_spacing = QSize(4, 4);
    }
    // Written down as text so that a test can compare both the index and how many times the view
    // called the hook.
    void onItemActivated(int index) override {
        events.push_back("activated " + std::to_string(index));
    }
    std::vector<std::string> events;
};

// The keys run from "tile-<first>", so tiles(1, 10) gives the single item "tile-10". The items are
// made without a parent; the tests pass them straight to setItems() and do not delete them.
QList<BaseListItem*> tiles(int count, int first = 0) {
    QList<BaseListItem*> list;
    for (int i = first; i < first + count; ++i) {
        list.append(new Tile(QString("tile-%1").arg(i)));
    }
    return list;
}

// The event is delivered before sendEvent() returns, so results can be checked on the next line. A
// press alone is sent, with no release after it.
void click(QWidget* widget, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST(BaseListView, GridWrapsAtTheViewWidth) {
    testApplication();
    const struct {
        const char* what;
        int width;
        int columns;
        QPoint second;
        int height;
    } rows[] = {
        {"250 px: two columns", 250, 2, QPoint(127, 0), 468},
        {"narrower than a cell: one column", 100, 1, QPoint(0, 156), 5 * 156},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TileList view(BaseListView::Grid);
        view.resize(row.width, 400);
        view.show();
        view.setItems(tiles(5));
        EXPECT_EQ(view.columns(), row.columns);
        EXPECT_EQ(view.items()[0]->pos(), QPoint(0, 0));
        EXPECT_EQ(view.items()[1]->pos(), row.second);
        EXPECT_EQ(view.contentWidget()->height(), row.height);
    }
    // The strip is laid out without being shown. Its third tile starts at 2 * 127 = 254, and its
    // width of 3 * 127 = 381 includes the gap after the last tile, while its height is the bare
    // 152.
    TileList strip(BaseListView::Row);
    strip.resize(200, 200);
    strip.setItems(tiles(3));
    EXPECT_EQ(strip.items()[2]->pos(), QPoint(254, 0));
    EXPECT_EQ(strip.contentWidget()->size(), QSize(381, 152));
}

TEST(BaseListView, AGridTallerThanTheViewShowsAScrollBarOverItsEdge) {
    testApplication();
    TileList view(BaseListView::Grid);
    view.resize(250, 400);
    view.show();
    view.setItems(tiles(4)); // two rows, 312 px: fits
    QCoreApplication::processEvents();
    QScrollBar* bar = view.overlayScrollBar();
    EXPECT_FALSE(bar->isVisible());

    // Nine tiles in two columns take 5 * 156 = 780 px, more than the 400 px of the view.
    view.setItems(tiles(9)); // five rows
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    // Two columns use up the full 250 px, so a bar that took even one pixel from the grid would
    // leave a single column.
    EXPECT_EQ(view.columns(), 2) << "the bar takes no column's room";
    // QRect::right() is left + width - 1, so this value means the bar touches the view's right
    // edge.
    EXPECT_EQ(bar->geometry().right(), view.width() - 1);
    EXPECT_EQ(bar->geometry().height(), view.height());
    EXPECT_EQ(bar->maximum(), view.scrollArea()->verticalScrollBar()->maximum());
    EXPECT_GT(bar->maximum(), 0);
    // The overlay bar and the scroll area's own bar must follow each other: first the overlay is
    // moved and the inner bar read, then the other way round.
    bar->setValue(bar->maximum());
    EXPECT_EQ(view.scrollArea()->verticalScrollBar()->value(), bar->maximum());
    view.scrollArea()->verticalScrollBar()->setValue(10);
    EXPECT_EQ(bar->value(), 10);

    view.clearItems();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST(BaseListView, EmptyStateAndItemsSwap) {
    testApplication();
    TileList view(BaseListView::Grid);
    view.resize(250, 400);
    view.show();
    // A view that was never given items already shows its message in place of the scroll area.
    EXPECT_EQ(view.messageLabel()->text(), "No items to display");
    EXPECT_TRUE(view.messageLabel()->isVisible());
    EXPECT_FALSE(view.scrollArea()->isVisible());
    view.setItems(tiles(2));
    EXPECT_FALSE(view.messageLabel()->isVisible());
    EXPECT_TRUE(view.scrollArea()->isVisible());
    view.clearItems();
    EXPECT_TRUE(view.messageLabel()->isVisible());
}

TEST(BaseListView, ReusedItemsKeepTheirWidgetsAndConnections) {
    testApplication();
    TileList view(BaseListView::Grid);
    view.resize(250, 400);
    view.show();
    QList<BaseListItem*> first = tiles(3);
    view.setItems(first);
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<BaseListItem> dropped = first[0];
    // Two of the old items are passed in again and tile-0 is left out, so one call has to keep,
    // drop and add items.
    QList<BaseListItem*> second = {first[1], first[2]};
    second.append(tiles(1, 10));
    view.setItems(second);
    // Runs pending deleteLater() calls now; processEvents() would leave such deletions waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());
    EXPECT_EQ(view.items()[0], first[1]);
    // tile-1 stood in the second column at x = 127 and has to move into the place tile-0 left.
    EXPECT_EQ(view.items()[0]->pos(), QPoint(0, 0));

    QSignalSpy clicks(&view, &BaseListView::itemClicked);
    // tile-2 was at index 2 and is now at 1. The click must report the present index, so one
    // remembered from the first setItems() would fail here.
    click(first[2]);
    ASSERT_EQ(clicks.count(), 1); // one connection, not two
    EXPECT_EQ(clicks.last().at(0).toInt(), 1);
    EXPECT_EQ(view.events, std::vector<std::string>{"activated 1"});
    EXPECT_EQ(view.selectedIndex(), 1);
    EXPECT_EQ(view.findItemByKey("tile-10"), view.items()[2]);
    EXPECT_EQ(view.findItemByKey("tile-0"), nullptr);
}

TEST(BaseListView, SelectionAndActivation) {
    testApplication();
    TileList view(BaseListView::Grid);
    view.resize(250, 300);
    view.show();
    view.setItems(tiles(6));
    QSignalSpy clicks(&view, &BaseListView::itemClicked);
    QSignalSpy doubles(&view, &BaseListView::itemDoubleClicked);
    // The indexes just outside 0 to 5, one at each end: both are ignored, with no signal and no
    // selection.
    for (const int index : {-1, 6}) {
        view.activateIndex(index);
    }
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(view.selectedIndex(), -1);
    // An item never selected carries no property yet.
    EXPECT_FALSE(view.items()[4]->property("selected").isValid());

    // In two columns tile 4 opens the third row, at y = 312. Activating it selects it, emits
    // itemClicked as a mouse press does, and scrolls it into view.
    view.activateIndex(4);
    EXPECT_EQ(view.selectedIndex(), 4);
    EXPECT_EQ(view.items()[4]->property("selected").toBool(), true);
    EXPECT_EQ(clicks.count(), 1);
    // Selecting one tile writes the property on that tile and leaves untouched ones without it.
    EXPECT_FALSE(view.items()[0]->property("selected").isValid());
    // Scrolled so the tile shows: it lies below the 300 px the view has.
    EXPECT_GT(view.scrollArea()->verticalScrollBar()->value(), 0);

    // A double-click event sent to a tile by itself does not make the view emit itemDoubleClicked.
    click(view.items()[4], QEvent::MouseButtonDblClick);
    EXPECT_EQ(doubles.count(), 0);
    view.deselectAll();
    EXPECT_EQ(view.selectedIndex(), -1);
    EXPECT_EQ(view.selectedItem(), nullptr);
}

} // namespace
