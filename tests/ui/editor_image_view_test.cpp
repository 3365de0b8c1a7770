// The image view against a renderer and host that record what the view asks of them.
#include "test_application.h"
#include "ui/busy_indicator.h"
#include "ui/editor_image_view.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Renders nothing: a test puts pictures into the fields and then calls the view's handle methods,
// as a finished render would. Requests are kept in order in `calls`, with "set" and "store"
// telling an immediate render from a viewport only noted for later.
struct RecordingRenderer : EditorViewRenderer {
    struct Call {
        std::string kind;
        ViewportRequest viewport;
    };
    std::vector<Call> calls;
    int refreshes = 0;
    QSize sourceSize;
    QImage viewportSource;
    QImage viewportRendered;
    QImage fullFrameSource;
    QImage fullFrameRendered;
    std::uint64_t generation = 0;
    int fullFrameRequests = 0;

    // Both kinds of request raise the generation, so a picture that comes afterwards can be told
    // from one made for an earlier viewport.
    void setViewport(const ViewportRequest& v) override {
        ++generation;
        calls.push_back({"set", v});
    }
    void storeViewport(const ViewportRequest& v) override {
        ++generation;
        calls.push_back({"store", v});
    }
    void refreshDisplay() override { ++refreshes; }
    // Only counted; no picture follows, so a test can see how the view copes while the full frame
    // is still missing.
    void requestFullframeRender() override { ++fullFrameRequests; }
    QSize getWorkingSourceSize() const override { return sourceSize; }
    QImage getViewportSourceImage() const override { return viewportSource; }
    QImage getViewportRenderedImage() const override { return viewportRendered; }
    QImage getFullframeSourceImage() const override { return fullFrameSource; }
    QImage getFullframeRenderedImage() const override { return fullFrameRendered; }
    std::uint64_t viewportGeneration() const override { return generation; }
};

// Stands in for the program around the view. It does not own the renderer, and a null one is what
// it starts with until SetUp() sets it.
struct RecordingHost : EditorViewHost {
    RecordingRenderer* renderer = nullptr;
    UIState ui;
    std::vector<int> published;
    std::vector<ViewProbe> probes;

    EditorViewRenderer* currentRenderer() override { return renderer; }
    UIState uiState() const override { return ui; }
    // The mode is written back into the state, so the view's next uiState() reads what it
    // published. The view gets no notice of the change; tests that want one call handleUiState().
    void publishZoomMode(int mode) override {
        ui.editor.zoomMode = mode;
        published.push_back(mode);
    }
    void publishProbe(const ViewProbe& probe) override { probes.push_back(probe); }
};

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Gives each test a shown view of 400 by 300 pixels on which the expected zooms, pans and regions
// are worked out.
class EditorImageViewTest : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to get a fresh view. The renderer and the host stay
    // the same objects, with the calls, pictures and generation of the pass before.
    void SetUp() override {
        testApplication();
        host.renderer = &renderer;
        view = std::make_unique<EditorImageView>(&host);
        view->resize(400, 300);
        view->show();
        settle();
    }

    // Delivers the events already posted to the view and returns. Timers do not run here, so what
    // depends on a delay, such as the debounce, needs wait() or an event loop.
    void settle() { QCoreApplication::sendPostedEvents(view.get()); }

    // A document whose cropped working source has the given size.
    void open(QSize size) {
        // Set before the notice, so the view cannot read the size of the document before.
        renderer.sourceSize = size;
        view->handleWorkingSourceReady();
        settle();
    }

    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &press);
    }

    // Always at the centre of the view. The phase decides the meaning: without one the event is a
    // mouse wheel's notch and zooms, with ScrollUpdate it comes from a touchpad and pans.
    void wheel(QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), pixelDelta,
                          angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    void doubleClick(QPoint at) {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), view->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    RecordingRenderer renderer;
    RecordingHost host;
    // Declared last and so destroyed first, while the host and the renderer it points to still
    // exist.
    std::unique_ptr<EditorImageView> view;
};

TEST_F(EditorImageViewTest, FirstImageIsFittedCentredAndRenderedAtOnce) {
    // The fit is the smaller of 400/800 and 300/400, so 0.5. The picture is then 400 by 200 and
    // the 100 rows left over are halved, which gives the pan of 50.
    open(QSize(800, 400));
    EXPECT_DOUBLE_EQ(view->zoom(), 0.5);
    EXPECT_EQ(view->pan(), QPointF(0, 50));
    EXPECT_TRUE(view->fitMode());
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0].kind, "set");
    const ViewportRequest& v = renderer.calls[0].viewport;
    EXPECT_EQ(QRect(v.x, v.y, v.width, v.height), QRect(0, 0, 800, 400));
    EXPECT_EQ(QSize(v.targetWidth, v.targetHeight), QSize(400, 200));

    // The same size again (a re-render without a new crop) refits nothing and asks nothing.
    view->handleFullFrameSource();
    renderer.fullFrameSource = filled(QSize(800, 400), Qt::gray);
    view->handleFullFrameSource();
    settle();
    open(QSize(800, 400));
    EXPECT_EQ(renderer.calls.size(), 1u);
}

// The view fits 8000 by 6000 pixels at 0.05, under the lower limit of 0.1 for zooming by hand.
// Even the minus key therefore enlarges the picture, to the limit.
TEST_F(EditorImageViewTest, KeysAtAFitBelowTheLowerLimitBothGiveTheLimit) {
    for (const int code : {int(Qt::Key_Plus), int(Qt::Key_Minus)}) {
        SCOPED_TRACE(code);
        open(QSize(8000, 6000));
        // The second pass opens the same size, which does not refit, so this key has to bring back
        // the fit that the first pass left.
        key(Qt::Key_0);
        ASSERT_DOUBLE_EQ(view->zoom(), 0.05);
        const std::size_t requests = renderer.calls.size();
        key(code);
        EXPECT_DOUBLE_EQ(view->zoom(), 0.1);
        EXPECT_FALSE(view->fitMode());
        EXPECT_EQ(host.published.back(), EditorImageView::Custom);
        // Keys neither make nor schedule a viewport request.
        EXPECT_EQ(renderer.calls.size(), requests);
    }
}

TEST_F(EditorImageViewTest, WheelAtTheZoomLimitStartsNoAnimation) {
    open(QSize(400, 300));
    // The fit is 1.0 here, and 20 steps are more than enough to reach the upper limit of 10, where
    // further ones change nothing.
    for (int i = 0; i < 20; ++i) {
        key(Qt::Key_Plus);
    }
    ASSERT_DOUBLE_EQ(view->zoom(), 10.0);
    wheel(QPoint(), QPoint(0, 120), Qt::NoScrollPhase);
    EXPECT_FALSE(view->animating());
    EXPECT_DOUBLE_EQ(view->targetZoom(), 10.0);

    // Below the limit the notches compound on the target, not on the momentary zoom.
    key(Qt::Key_0);
    const double fit = view->zoom();
    wheel(QPoint(), QPoint(0, 120), Qt::NoScrollPhase);
    wheel(QPoint(), QPoint(0, 120), Qt::NoScrollPhase);
    EXPECT_TRUE(view->animating());
    // Each notch of 120 multiplies the target by 1.0015 to the power of 120. Two make 1.0015 to
    // the power of 240, about 1.433 times the fit; compounding on the momentary zoom would give
    // only one notch's worth.
    EXPECT_NEAR(view->targetZoom(), fit * std::pow(1.0015, 240), 1e-9);
    // No timer has run since the wheel events, so the animation has not moved the zoom yet.
    EXPECT_DOUBLE_EQ(view->zoom(), fit);
}

TEST_F(EditorImageViewTest, TouchpadScrollPansByTheRoundedEighthOfTheAngle) {
    open(QSize(800, 400));
    const QPointF before = view->pan();
    // Without a pixel delta the angle counts: 12 / 8 is 1.5, rounded to 2.
    wheel(QPoint(0, 0), QPoint(0, 12), Qt::ScrollUpdate);
    EXPECT_EQ(view->pan() - before, QPointF(0, 2));
    EXPECT_DOUBLE_EQ(view->zoom(), 0.5);
    // A pixel delta is used as it is and the angle ignored, which would have given 15. The sum
    // from the start is 2 - 4 = -2.
    wheel(QPoint(3, -4), QPoint(0, 120), Qt::ScrollUpdate);
    EXPECT_EQ(view->pan() - before, QPointF(3, -2));
}

TEST_F(EditorImageViewTest, DoubleClickTogglesOneToOneAroundTheClickAndBackToFit) {
    open(QSize(800, 400));
    const QPoint at(100, 100);
    // The click at (100, 100) is on image point (200, 100): (100 - 0) / 0.5 and (100 - 50) / 0.5.
    // At zoom 1 the same point stays under the cursor with the pan (-100, 0).
    const QPointF imagePoint = (QPointF(at) - view->pan()) / view->zoom();
    doubleClick(at);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    EXPECT_EQ(QPointF(at) - view->pan(), imagePoint);
    doubleClick(at);
    EXPECT_DOUBLE_EQ(view->zoom(), 0.5);
    EXPECT_EQ(view->pan(), QPointF(0, 50));
    // Both toggles are published, first one-to-one as 2, then the fit as 1.
    EXPECT_EQ(host.published, (std::vector<int>{2, 1}));
}

TEST_F(EditorImageViewTest, OneToOneFromTheToolbarZoomsAboutTheViewsCentre) {
    open(QSize(800, 400));
    const QPointF centre(200, 150);
    // The centre shows image point (400, 200), so at zoom 1 the pan has to be (200 - 400, 150 -
    // 200).
    const QPointF imagePoint = (centre - view->pan()) / view->zoom();
    host.ui.editor.zoomMode = EditorImageView::OneToOne;
    view->handleUiState(false);
    settle();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    EXPECT_EQ(centre - view->pan(), imagePoint);
    EXPECT_EQ(view->pan(), QPointF(-200, -50));

    // An emission that carries the view's own flag is not taken.
    host.ui.editor.zoomMode = EditorImageView::Fit;
    // The state now says fit, but the view must leave its zoom alone, or a change that it
    // published itself would come back to it as a command.
    view->handleUiState(true);
    settle();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
}

// The bounds of the picture in a grabbed view (the test pictures are pure red).
QRect pictureBounds(const QImage& shot) {
    // Starts null and grows by each red pixel, so a view without the picture gives a null
    // rectangle. Only the exact colour counts; blended edge pixels are left out.
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == QColor(Qt::red)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The inspector shown while a picture for the wider view is on its way: the late picture is not
// drawn at its old width, with or without a full-frame picture to fall back on.
TEST_F(EditorImageViewTest, APictureForThePreviousSizeIsNeverDrawnAtThatSize) {
    for (const bool fullFrame : {false, true}) {
        SCOPED_TRACE(fullFrame ? "with a full frame" : "viewport pictures only");
        SetUp();
        // The renderer outlives SetUp(), so requests of the earlier pass are removed.
        renderer.calls.clear();
        open(QSize(800, 400));
        if (fullFrame) {
            renderer.fullFrameSource = filled(QSize(800, 400), Qt::red);
            renderer.fullFrameRendered = filled(QSize(800, 400), Qt::red);
            view->handleFullFrameSource();
            view->handleFullFrameRendered();
        }
        renderer.viewportSource = filled(QSize(400, 200), Qt::red);
        renderer.viewportRendered = filled(QSize(400, 200), Qt::red);
        view->handleViewportSource();
        view->handleViewportRendered();
        settle();
        // 800 by 400 at zoom 0.5, centred in 300 rows.
        EXPECT_EQ(pictureBounds(view->grab().toImage()), QRect(0, 50, 400, 200));

        // Narrower by a fifth; an edit is pending and the old picture arrives under a newer
        // generation.
        view->resize(320, 300);
        settle();
        view->handleEditSettings();
        settle();
        // With a newer generation the notice is not dropped as outdated, so only the picture's
        // size of 400 by 200 shows that it belongs to the wider view.
        ++renderer.generation;
        view->handleViewportRendered();
        settle();
        // 320 / 800. The picture is then 160 rows high and starts at (300 - 160) / 2 = 70.
        EXPECT_DOUBLE_EQ(view->zoom(), 0.4);
        EXPECT_EQ(pictureBounds(view->grab().toImage()), QRect(0, 70, 320, 160));

        // The picture of the new size is drawn as it is.
        renderer.viewportRendered = filled(QSize(320, 160), Qt::red);
        renderer.viewportSource = filled(QSize(320, 160), Qt::red);
        view->handleViewportSource();
        view->handleViewportRendered();
        settle();
        EXPECT_EQ(pictureBounds(view->grab().toImage()), QRect(0, 70, 320, 160));
    }
}

// Lets the event loop run for a while, as the user waits.
void wait(int ms) {
    // Unlike settle(), this runs timers and the events of all objects, so debounces, delays and
    // animations go on meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Red above image row `band`, blue from it down.
QImage banded(QSize size, int band) {
    QImage image = filled(size, Qt::red);
    // A band above the image makes all of it blue, one at or past its height leaves it red: 200 in
    // a picture 180 rows high gives no blue at all.
    for (int y = std::max(0, band); y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixelColor(x, y, Qt::blue);
        }
    }
    return image;
}

// The histogram shown at 1:1: the view loses height, the source picture of the new size comes
// first, and the rendered one of the old size must not be squeezed into it meanwhile.
TEST_F(EditorImageViewTest, TheOldRenderedPictureKeepsItsProportionsWhileTheNewOneIsMade) {
    for (const bool fullFrame : {true, false}) {
        SCOPED_TRACE(fullFrame ? "with a full frame" : "viewport pictures only");
        SetUp();
        open(QSize(800, 400));
        // The mode is set in the host's state as the toolbar would do it, and the notice makes the
        // view take it.
        host.ui.editor.zoomMode = EditorImageView::OneToOne;
        view->handleUiState(false);
        settle();
        ASSERT_EQ(view->pan(), QPointF(-200, -50));
        // Image rows 50 to 350 fill the view; blue begins at image row 250, view row 200.
        if (fullFrame) {
            renderer.fullFrameSource = banded(QSize(800, 400), 250);
            renderer.fullFrameRendered = banded(QSize(800, 400), 250);
            view->handleFullFrameSource();
            view->handleFullFrameRendered();
        }
        // The zoom's change holds until an edit's picture has come.
        view->handleEditSettings();
        settle();
        renderer.viewportSource = banded(QSize(400, 300), 200);
        renderer.viewportRendered = banded(QSize(400, 300), 200);
        view->handleViewportSource();
        view->handleViewportRendered();
        settle();
        // Long enough for the debounce after the zoom to run out, so the view goes back to its
        // viewport pictures.
        wait(600);
        ASSERT_FALSE(view->usesFullFrame());
        // View row 210 is image row 260, ten rows into the blue.
        EXPECT_EQ(view->grab().toImage().pixelColor(200, 210), QColor(Qt::blue));

        // The pan stays at -50, so the lower view shows image rows 50 to 230 and the blue from row
        // 250 on is out of sight.
        view->resize(400, 180);
        settle();
        wait(600);
        // Only the source picture has the new size now; the rendered one still has 300 rows. Drawn
        // into 180 rows, its blue would begin at 200 * 180 / 300 = 120.
        renderer.viewportSource = banded(QSize(400, 180), 200);
        view->handleViewportSource();
        settle();
        // Squeezed, the blue band would begin at row 120.
        const QImage shot = view->grab().toImage();
        // Row 100 is red either way; 130 and 170 would turn blue in a squeezed picture.
        for (const int row : {100, 130, 170}) {
            EXPECT_EQ(shot.pixelColor(200, row), QColor(Qt::red)) << row;
        }
        // Holds in both passes, also in the one where the view was told of no full-frame picture:
        // it says that the viewport picture is not in use, not that a full frame exists.
        EXPECT_TRUE(view->usesFullFrame());

        renderer.viewportRendered = banded(QSize(400, 180), 200);
        view->handleViewportRendered();
        settle();
        // Source and rendered picture now agree in size, so the viewport picture is drawn again.
        EXPECT_FALSE(view->usesFullFrame());
        EXPECT_EQ(view->grab().toImage().pixelColor(200, 170), QColor(Qt::red));
    }
}

TEST_F(EditorImageViewTest, ASlowRenderShowsTheBusyIndicatorOverThePreviousPicture) {
    open(QSize(400, 300));
    renderer.viewportSource = filled(QSize(400, 300), Qt::red);
    renderer.viewportRendered = filled(QSize(400, 300), Qt::red);
    view->handleViewportSource();
    view->handleViewportRendered();
    settle();
    BusyIndicator* busy = view->busyIndicator();
    EXPECT_FALSE(busy->isVisible());

    // A quick render never shows it.
    view->handleEditSettings();
    settle();
    view->handleViewportRendered();
    settle();
    // Waits past the indicator's delay although the picture has already come: a delay that was
    // started by the edit and not cancelled would show it now.
    wait(BusyIndicator::kDelayMs + 100);
    EXPECT_FALSE(busy->isVisible());

    // A slow one does, over the previous picture, until the new picture is there.
    view->handleEditSettings();
    settle();
    wait(BusyIndicator::kDelayMs + 100);
    EXPECT_TRUE(busy->isVisible());
    // right() is the last column inside the indicator, here 387 of 0 to 399, which leaves a margin
    // of 12 pixels.
    EXPECT_EQ(busy->geometry().right(), view->width() - 13);
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 150), QColor(Qt::red));
    // Shows that the indicator is really painted over the picture and not only marked visible.
    EXPECT_NE(shot.pixelColor(busy->geometry().center()), QColor(Qt::red));
    renderer.viewportRendered = filled(QSize(400, 300), Qt::blue);
    view->handleViewportRendered();
    settle();
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(view->grab().toImage().pixelColor(200, 150), QColor(Qt::blue));
}

TEST_F(EditorImageViewTest, AViewportImageOfAnOlderGenerationIsDropped) {
    open(QSize(400, 300));
    // Opening the document made one request, and the green and red pictures below are taken under
    // its generation. The two colours tell which picture the view draws.
    ASSERT_EQ(renderer.generation, 1u);
    renderer.viewportSource = filled(QSize(400, 300), Qt::green);
    renderer.viewportRendered = filled(QSize(400, 300), Qt::red);
    view->handleViewportSource();
    view->handleViewportRendered();
    settle();
    ASSERT_FALSE(view->usesFullFrame());
    EXPECT_EQ(view->grab().toImage().pixelColor(200, 150), QColor(Qt::red));

    renderer.generation = 0; // a result computed for an earlier request
    renderer.viewportRendered = filled(QSize(400, 300), Qt::blue);
    view->handleViewportRendered();
    settle();
    // Still red: the blue picture was announced under generation 0, older than the 1 of the
    // picture on screen.
    EXPECT_EQ(view->grab().toImage().pixelColor(200, 150), QColor(Qt::red));

    // Comparing with the original shows the source without asking for a render.
    const std::size_t requests = renderer.calls.size();
    host.ui.editor.compareOriginal = true;
    view->handleUiState(false);
    settle();
    EXPECT_EQ(view->grab().toImage().pixelColor(200, 150), QColor(Qt::green));
    EXPECT_EQ(renderer.calls.size(), requests);
}

TEST_F(EditorImageViewTest, NavigationStoresTheViewportUntilTheDebounceForcesIt) {
    open(QSize(800, 400));
    renderer.fullFrameSource = filled(QSize(800, 400), Qt::gray);
    renderer.fullFrameRendered = filled(QSize(800, 400), Qt::darkGray);
    view->handleFullFrameSource();
    view->handleFullFrameRendered();
    settle();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), view->mapToGlobal(QPointF(30, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 25),
                        view->mapToGlobal(QPointF(30, 25)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The drag goes 20 to the right and 15 down, which takes the pan from (0, 50) to (20, 65).
    QCoreApplication::sendEvent(view.get(), &press);
    QCoreApplication::sendEvent(view.get(), &move);
    QCoreApplication::sendEvent(view.get(), &release);
    EXPECT_EQ(view->pan(), QPointF(20, 65));
    // The first call is the render on opening. The drag adds one that is only stored, because a
    // render for every step of a movement would be out of date at once.
    ASSERT_EQ(renderer.calls.size(), 2u);
    EXPECT_EQ(renderer.calls[1].kind, "store");
    EXPECT_TRUE(view->usesFullFrame());
    // While navigating the probe reads the scaled full frame (the processed one).
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // No button is held, so this move reads a colour and does not pan. Source and rendered picture
    // have different greys, so the probe shows which of them it read.
    QCoreApplication::sendEvent(view.get(), &hover);
    ASSERT_TRUE(host.probes.back().valid);
    EXPECT_EQ(QColor(host.probes.back().red, host.probes.back().green, host.probes.back().blue),
              QColor(Qt::darkGray));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    // Leaving the view publishes a probe too, an invalid one, so the last colour does not remain
    // on display.
    EXPECT_FALSE(host.probes.back().valid);

    QEventLoop loop;
    // Outlasts the debounce, which then turns the stored viewport into a render request.
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(renderer.calls.size(), 3u);
    EXPECT_EQ(renderer.calls[2].kind, "set");
    // The picture begins at view column 20, so its left edge is in sight and the region starts at
    // image column 0, never below it.
    EXPECT_EQ(renderer.calls[2].viewport.x, 0);
}

// The whole-image render is made on demand: the view asks for it only while it draws it in place
// of a viewport picture, and navigation settles without it.
TEST_F(EditorImageViewTest, TheViewAsksForTheFullFrameRenderOnlyWhileItShowsIt) {
    open(QSize(800, 400));
    renderer.fullFrameSource = filled(QSize(800, 400), Qt::gray);
    view->handleFullFrameSource();
    settle();
    // grab() paints the widget at once; painting is where a wish for the full frame would show.
    view->grab();
    // Before the first viewport render the source is shown; a render would only compete.
    EXPECT_EQ(renderer.fullFrameRequests, 0);

    renderer.viewportSource = filled(QSize(400, 200), Qt::red);
    renderer.viewportRendered = filled(QSize(400, 200), Qt::red);
    view->handleViewportSource();
    view->handleViewportRendered();
    settle();
    // Each edit gets its viewport picture before the view is painted, so nothing has to stand in
    // for it.
    for (int edit = 0; edit < 3; ++edit) {
        view->handleEditSettings();
        settle();
        view->handleViewportRendered();
        settle();
        view->grab();
    }
    EXPECT_FALSE(view->usesFullFrame());
    EXPECT_EQ(renderer.fullFrameRequests, 0);

    // Comparing with the original draws the source even while navigating.
    host.ui.editor.compareOriginal = true;
    // The flag was changed without a call of handleUiState(), so the view has to take it from the
    // host's state itself. The scroll starts a navigation, which makes it draw from the full
    // frame.
    wheel(QPoint(0, 8), QPoint(0, 64), Qt::ScrollUpdate);
    ASSERT_TRUE(view->usesFullFrame());
    view->grab();
    EXPECT_EQ(renderer.fullFrameRequests, 0);

    host.ui.editor.compareOriginal = false;
    wheel(QPoint(0, 8), QPoint(0, 64), Qt::ScrollUpdate);
    view->grab();
    // A lower bound, since the number of paints is not fixed.
    EXPECT_GE(renderer.fullFrameRequests, 1);
    // No full-frame render has come yet, and the navigation still ends in a viewport render.
    const std::size_t requests = renderer.calls.size();
    wait(600);
    // Were the end of navigation to wait for the full-frame picture, no request would follow here,
    // because this renderer never delivers one.
    ASSERT_GT(renderer.calls.size(), requests);
    EXPECT_EQ(renderer.calls.back().kind, "set");
}

TEST_F(EditorImageViewTest, AWidgetWithoutAreaIsSafe) {
    QWidget window;
    window.resize(400, 300);
    // A child of the window, which owns and deletes it; as a child it can really have the size 0
    // by 0. It shares the host with the fixture's view, which is told of no document and so adds
    // no requests.
    auto* empty = new EditorImageView(&host, &window);
    empty->resize(0, 0);
    window.show();
    renderer.sourceSize = QSize(800, 400);
    empty->handleWorkingSourceReady();
    QCoreApplication::sendPostedEvents(empty);
    // A fit into no area has no usable zoom, and each of these inputs calculates with the zoom or
    // the pan.
    for (const int code : {int(Qt::Key_Plus), int(Qt::Key_Minus), int(Qt::Key_0)}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(empty, &press);
    }
    QWheelEvent wheelEvent(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(empty, &wheelEvent);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(empty, &click);
    empty->grab();
    // No finite region exists yet, so nothing is asked of the renderer.
    EXPECT_TRUE(renderer.calls.empty());
    empty->resize(400, 300);
    // Checked without settle(): the first real size has to lead to a request within the resize
    // itself.
    ASSERT_FALSE(renderer.calls.empty());
    const ViewportRequest& v = renderer.calls.back().viewport;
    // A zoom or pan spoiled by the empty size would show here as infinity or not a number.
    EXPECT_TRUE(std::isfinite(v.normalizedX) && std::isfinite(v.normalizedWidth));
    EXPECT_GT(v.targetWidth, 0);
}

TEST(EditorViewport, RegionForAKnownPanZoomAndRatio) {
    const struct {
        const char* what;
        QSize image;
        double zoom;
        QPointF pan;
        double ratio;
        QRect region;
        QRectF normalized;
        QSize target;
    } rows[] = {
        {"ratio 2, image larger than the view", QSize(1000, 800), 0.5, QPointF(-100, -50), 2.0,
         QRect(400, 200, 600, 600), QRectF(0.4, 0.25, 0.6, 0.75), QSize(300, 300)},
        {"ratio 1, whole image centred", QSize(800, 400), 0.5, QPointF(0, 50), 1.0,
         QRect(0, 0, 800, 400), QRectF(0, 0, 1, 1), QSize(400, 200)},
        {"image off screen", QSize(800, 400), 1.0, QPointF(1000, 0), 1.0, QRect(0, 0, 0, 0),
         QRectF(0, 0, 0, 0), QSize(0, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ViewportRequest v =
            computeViewportRequest(row.image, QSizeF(400, 300), row.zoom, row.pan, row.ratio);
        EXPECT_EQ(QRect(v.x, v.y, v.width, v.height), row.region);
        EXPECT_FLOAT_EQ(v.normalizedX, row.normalized.x());
        EXPECT_FLOAT_EQ(v.normalizedY, row.normalized.y());
        EXPECT_FLOAT_EQ(v.normalizedWidth, row.normalized.width());
        EXPECT_FLOAT_EQ(v.normalizedHeight, row.normalized.height());
        EXPECT_EQ(QSize(v.targetWidth, v.targetHeight), row.target);
        EXPECT_EQ(QSize(v.imageWidth, v.imageHeight), row.image);
        EXPECT_FLOAT_EQ(v.zoom, row.zoom);
    }
}

// The sample is the pixel under the point with its left, upper and upper-left neighbours, as far
// as they are in the image. At (2, 0) these are columns 1 and 2 of the first row: red (10 + 20) /
// 2 = 15, blue (3 + 5) / 2 = 4. At (1, 1) all four count: red (0 + 10 + 100 + 110) / 4 = 55.
TEST(EditorViewProbe, AveragesTheTwoByTwoPixelsInsideTheImage) {
    QImage image(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Red tells column and row apart and blue depends on the column alone, so a wrong
            // neighbour changes the average.
            image.setPixel(x, y, qRgb(10 * x + 100 * y, 1, 2 * x + 1));
        }
    }
    QImage doubled = image.copy();
    // The same pixels at ratio 2: the point (1, 0) means device pixel (2, 0) and has to give the
    // colour of the second row.
    doubled.setDevicePixelRatio(2.0);
    const struct {
        const char* what;
        // A reference, so the rows share the two images; the temporary null image lives as long as
        // the table, because brace initialisation extends its life.
        const QImage& image;
        QPointF point;
        bool valid;
        QColor colour;
    } rows[] = {
        {"top-left pixel alone", image, QPointF(0.5, 0.5), true, QColor(0, 1, 1)},
        {"first row: two pixels", image, QPointF(2, 0), true, QColor(15, 1, 4)},
        {"inside: four pixels, rounded", image, QPointF(1, 1), true, QColor(55, 1, 2)},
        {"device pixels of a 2x image", doubled, QPointF(1, 0), true, QColor(15, 1, 4)},
        {"right of the image", image, QPointF(4, 0), false, QColor()},
        {"left of the image", image, QPointF(-0.1, 0), false, QColor()},
        {"null image", QImage(), QPointF(0, 0), false, QColor()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QColor colour;
        // A point at -0.1 must fail, although cutting off the fraction would make it column 0. The
        // colour is compared only for valid points.
        ASSERT_EQ(EditorImageView::sampleImage(row.image, row.point, colour), row.valid);
        if (row.valid) {
            EXPECT_EQ(colour, row.colour);
        }
    }
}

} // namespace
