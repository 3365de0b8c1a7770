/*
 * Shows the image being edited, pans and zooms it, and asks the renderer for just the region in
 * view. Notifications come in through the handle methods, which queue the work on the view's event
 * loop, where the arrival methods keep the new picture and repaint. Input changes m_zoom and
 * m_pan, which place an image point p at p * m_zoom + m_pan in the widget. While the view is
 * moving, paintEvent draws the scaled full frame, and a debounce timer asks for a viewport picture
 * once input pauses.
 */
#include "ui/editor_image_view.h"

#include "ui/busy_indicator.h"
#include "ui/cursor_resource.h"

#include <QGestureEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;

// Relative comparison, to one part in 10^12 of the smaller value. Zero equals only zero, so a zoom
// of 0 does not pass for a small one.
bool fuzzyEqual(double a, double b) {
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

int roundHalfAway(double v) {
    return static_cast<int>(std::lround(v));
}

// Where a viewport picture is drawn. The picture holds only the visible part, so an image that
// starts left of or above the view is drawn from 0: a pan of (-30.7, 12.9) gives (0, 12).
QPoint panOrigin(QPointF pan) {
    return {std::max(0, static_cast<int>(std::trunc(pan.x()))),
            std::max(0, static_cast<int>(std::trunc(pan.y())))};
}

} // namespace

// Turns zoom and pan into the region to render. For a 4000x3000 image at ratio 2, zoom 0.5, pan
// (-100, -50) and an 800x600 widget, the visible logical rectangle is (200, 100, 1600, 1200), the
// source region is (400, 200, 3200, 2400) in image pixels and the target is 1600x1200 device
// pixels.
ViewportRequest computeViewportRequest(QSize imageSize, QSizeF widgetSize, double zoom, QPointF pan,
                                       double ratio) {
    ViewportRequest viewport;
    viewport.imageWidth = imageSize.width();
    viewport.imageHeight = imageSize.height();
    viewport.zoom = static_cast<float>(zoom);
    // Written as !(x > 0) so that NaN is turned away too, before the divisions below.
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || !(zoom > 0.0) || !(ratio > 0.0)) {
        return viewport;
    }
    const QSizeF logical(std::trunc(imageSize.width() / ratio),
                         std::trunc(imageSize.height() / ratio));
    const QRectF visible(-pan.x() / zoom, -pan.y() / zoom, widgetSize.width() / zoom,
                         widgetSize.height() / zoom);
    // Widget area beyond the image's edge is cut off; an image panned wholly out of view leaves an
    // empty rectangle and a 0x0 target.
    const QRectF r = visible.intersected(QRectF(QPointF(0, 0), logical));
    const QRectF q(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
    viewport.x = static_cast<int>(std::trunc(q.x()));
    viewport.y = static_cast<int>(std::trunc(q.y()));
    viewport.width = static_cast<int>(std::trunc(q.width()));
    viewport.height = static_cast<int>(std::trunc(q.height()));
    // Taken from the untruncated rectangle, so the fractions keep the precision that the
    // whole-pixel fields drop.
    const double left = q.x() / imageSize.width();
    const double right = (q.x() + q.width()) / imageSize.width();
    const double top = q.y() / imageSize.height();
    const double bottom = (q.y() + q.height()) / imageSize.height();
    viewport.normalizedX = static_cast<float>(left);
    viewport.normalizedY = static_cast<float>(top);
    viewport.normalizedWidth = static_cast<float>(right - left);
    viewport.normalizedHeight = static_cast<float>(bottom - top);
    // Nearest, ties to even (the default rounding mode).
    viewport.targetWidth =
        static_cast<int>(std::nearbyint(std::min(r.width() * zoom, widgetSize.width()) * ratio));
    viewport.targetHeight =
        static_cast<int>(std::nearbyint(std::min(r.height() * zoom, widgetSize.height()) * ratio));
    return viewport;
}

EditorImageView::EditorImageView(EditorViewHost* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host) {
    // Without tracking, moves arrive only while a button is held, and the probe could not follow
    // the pointer.
    setMouseTracking(true);
    grabGesture(Qt::PinchGesture);
    m_crosshairCursor = loadCursorResource("cursorCrosshair", Qt::CrossCursor);
    m_debounceTimer.setInterval(500);
    connect(&m_debounceTimer, &QTimer::timeout, this, &EditorImageView::onDebounceTimeout);
    m_animationTimer.setInterval(16);
    m_animationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_animationTimer, &QTimer::timeout, this, &EditorImageView::animationStep);
    m_busyIndicator = new BusyIndicator(this);
    updateCursor();
}

EditorImageView::~EditorImageView() {
    // The wait cursor is application-wide; it must not outlive the view that set it.
    setBusy(false);
}

// --- store reactions -----------------------------------------------------------------------

void EditorImageView::handleUiState(bool ownChange) {
    // A change the view published itself is already applied here.
    if (ownChange) {
        return;
    }
    // Queued, so the state is read when the event loop gets to it. Qt drops a call still waiting
    // when the view is destroyed, because `this` is its context.
    QMetaObject::invokeMethod(
        this,
        [this] {
            applyUiZoomMode();
            updateCursor();
        },
        Qt::QueuedConnection);
}

void EditorImageView::handleEditSettings() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (imageSizeValid()) {
                // Leaves the repaint for arriving full frames to onViewportRendered, which clears
                // the flag once a picture fits.
                m_editPending = true;
                // The previous picture stays until the new one is complete.
                m_busyIndicator->start();
            }
        },
        Qt::QueuedConnection);
}

void EditorImageView::handleLoadStarted() {
    QMetaObject::invokeMethod(
        this, [this] { setBusy(true); }, Qt::QueuedConnection);
}

void EditorImageView::handleWorkingSourceReady() {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr) {
        return;
    }
    // The size is read now and travels with the queued call, as the images do in the methods
    // below.
    const QSize size = renderer->getWorkingSourceSize();
    QMetaObject::invokeMethod(
        this, [this, size] { onWorkingSourceReady(size); }, Qt::QueuedConnection);
}

void EditorImageView::handleViewportSource() {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr) {
        return;
    }
    const QImage image = renderer->getViewportSourceImage();
    const std::uint64_t generation = renderer->viewportGeneration();
    if (image.isNull()) {
        return;
    }
    // The captured QImage shares the pixels and keeps them alive until the call has run.
    QMetaObject::invokeMethod(
        this, [this, image, generation] { onViewportSource(image, generation); },
        Qt::QueuedConnection);
}

void EditorImageView::handleViewportRendered() {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr) {
        return;
    }
    const QImage image = renderer->getViewportRenderedImage();
    const std::uint64_t generation = renderer->viewportGeneration();
    if (image.isNull()) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, image, generation] { onViewportRendered(image, generation); },
        Qt::QueuedConnection);
}

void EditorImageView::handleFullFrameSource() {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr) {
        return;
    }
    const QImage image = renderer->getFullframeSourceImage();
    if (!image.isNull()) {
        QMetaObject::invokeMethod(
            this, [this, image] { onFullFrameSource(image); }, Qt::QueuedConnection);
    }
}

void EditorImageView::handleFullFrameRendered() {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr) {
        return;
    }
    const QImage image = renderer->getFullframeRenderedImage();
    if (!image.isNull()) {
        QMetaObject::invokeMethod(
            this, [this, image] { onFullFrameRendered(image); }, Qt::QueuedConnection);
    }
}

void EditorImageView::handleScreenChanged() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Looked up when the queued call runs, so a renderer replaced in the meantime is not
            // used.
            if (EditorViewRenderer* renderer = m_host->currentRenderer()) {
                renderer->refreshDisplay();
            }
        },
        Qt::QueuedConnection);
}

// --- geometry ------------------------------------------------------------------------------

bool EditorImageView::imageSizeValid() const {
    return m_imageSize.width() > 0 && m_imageSize.height() > 0;
}

// Truncated in the same way as in computeViewportRequest: 4001 pixels at ratio 2 are 2000.
QSize EditorImageView::logicalImageSize() const {
    const double ratio = devicePixelRatioF();
    return {static_cast<int>(m_imageSize.width() / ratio),
            static_cast<int>(m_imageSize.height() / ratio)};
}

// Decides which picture of each pair is painted and sampled: the source while preview is off or
// the original is being compared.
bool EditorImageView::showsRendered() const {
    const UIState::Editor editor = m_host->uiState().editor;
    return editor.preview && !editor.compareOriginal;
}

QPointF EditorImageView::widgetCentre() const {
    return {width() * 0.5, height() * 0.5};
}

// Sets the largest zoom at which the whole image fits, and centres it. A 2000x1000 logical image
// in an 800x600 view gives min(0.4, 0.6) = 0.4, a scaled size of 800x400 and a pan of (0, 100).
// The zoom limits do not apply here, and a view without area gives 0.
void EditorImageView::computeFit() {
    if (!imageSizeValid()) {
        return;
    }
    const QSize logical = logicalImageSize();
    // An image smaller than one logical pixel has nothing to fit.
    if (logical.width() <= 0 || logical.height() <= 0) {
        return;
    }
    const double fit = std::min(static_cast<double>(width()) / logical.width(),
                                static_cast<double>(height()) / logical.height());
    // Both get the same value, which lets mouseDoubleClickEvent recognise the fitted zoom with a
    // plain ==.
    m_zoom = m_fitZoom = fit;
    const double scaledWidth = std::round(logical.width() * fit);
    const double scaledHeight = std::round(logical.height() * fit);
    m_pan = QPointF((width() - scaledWidth) * 0.5, (height() - scaledHeight) * 0.5);
    m_fitMode = true;
    syncAnimationTarget();
}

void EditorImageView::showFit() {
    computeFit();
    if (imageSizeValid()) {
        m_geometryChanged = m_viewportStale = true;
    }
}

void EditorImageView::showOneToOne() {
    m_fitMode = false;
    // About the view's centre: the part of the image the user looks at stays in front of them.
    if (m_zoom > 0.0) {
        const QPointF centre = widgetCentre();
        // With the centre at x = 400, a pan of 100 and a zoom of 0.5, image x = 600 is in the
        // middle; the pan becomes 400 - 600 = -200, which keeps it there at zoom 1.
        m_pan = centre - (centre - m_pan) / m_zoom;
    }
    m_zoom = 1.0;
    m_geometryChanged = true;
    syncAnimationTarget();
}

// Ends a running animation and makes the current view its target. Needed after m_zoom or m_pan is
// set directly; otherwise the next animationStep would pull the view back towards the old target.
void EditorImageView::syncAnimationTarget() {
    m_targetZoom = m_zoom;
    m_targetPan = m_pan;
    if (m_animationTimer.isActive()) {
        m_animationTimer.stop();
    }
}

// Zooms at once, keeping the image point under the anchor in place. With the anchor at x = 400,
// pan 100 and zoom 0.5, that point is 600; a factor of 1.25 gives zoom 0.625 and pan 400 - 375 =
// 25.
void EditorImageView::zoomAt(double factor, QPointF anchor) {
    m_fitMode = false;
    const double zoom = std::clamp(factor * m_zoom, kMinZoom, kMaxZoom);
    // At a zoom limit nothing moves, so nothing is repainted or published.
    if (fuzzyEqual(zoom, m_zoom)) {
        return;
    }
    // From a zero zoom (a widget without area) no image point lies under the anchor.
    if (m_zoom > 0.0) {
        const QPointF ip = (anchor - m_pan) / m_zoom;
        m_pan = anchor - ip * zoom;
    }
    m_zoom = zoom;
    m_geometryChanged = m_viewportStale = true;
    syncAnimationTarget();
    markZoomModeCustom();
    update();
}

// Moves only the target, which animationStep then approaches. While the animation runs, factors
// multiply onto the target and not onto the zoom on screen, so quick wheel steps add up: two of
// 1.2 from zoom 1 aim at 1.44.
void EditorImageView::animateZoomAt(double factor, QPointF anchor) {
    m_fitMode = false;
    double base = m_targetZoom;
    if (!m_animationTimer.isActive()) {
        m_targetZoom = m_zoom;
        m_targetPan = m_pan;
        base = m_zoom;
    }
    const double zoom = std::clamp(base * factor, kMinZoom, kMaxZoom);
    if (fuzzyEqual(zoom, m_targetZoom)) {
        return;
    }
    if (m_targetZoom > 0.0) {
        const QPointF ip = (anchor - m_targetPan) / m_targetZoom;
        m_targetPan = anchor - ip * zoom;
    }
    m_targetZoom = zoom;
    m_geometryChanged = m_viewportStale = true;
    markZoomModeCustom();
    if (!m_animationTimer.isActive()) {
        m_animationTimer.start();
    }
}

// Covers 30% of the remaining way at each tick: from 1.0 to 1.2 the zoom goes 1.06, 1.102 and so
// on. Pan and zoom move by the same fraction, which keeps the anchored image point in place on the
// way, since the pan depends linearly on the zoom.
void EditorImageView::animationStep() {
    const double dz = m_targetZoom - m_zoom;
    const QPointF d = m_targetPan - m_pan;
    // The steps only shrink, so the view snaps to its target once the zoom is within 0.05% and the
    // pan within half a pixel.
    if (std::fabs(dz) < m_targetZoom * 0.0005 && std::fabs(d.x()) < 0.5 && std::fabs(d.y()) < 0.5) {
        m_zoom = m_targetZoom;
        m_pan = m_targetPan;
        m_animationTimer.stop();
        update();
        // Restarts the wait, so that the region asked for is that of the final zoom and pan.
        scheduleViewportRequest();
        return;
    }
    m_zoom += 0.3 * dz;
    m_pan += 0.3 * d;
    update();
}

// Skips the call when the host's state already says Custom, so a run of wheel steps need not
// publish each time. Nothing is published while m_fitZoom is zero.
void EditorImageView::markZoomModeCustom() {
    if (std::fabs(m_fitZoom) > 1e-12 && m_host->uiState().editor.zoomMode != Custom) {
        publishZoomMode(Custom);
    }
}

// The mode is recorded before the host hears of it, so applyUiZoomMode later finds nothing new and
// leaves the geometry alone.
void EditorImageView::publishZoomMode(int mode) {
    m_zoomMode = mode;
    m_host->publishZoomMode(mode);
}

// Follows a zoom mode set outside the view. An unchanged mode still repaints, as preview or
// comparison may have changed. Custom carries no zoom or pan of its own, so the view stays where
// it is.
void EditorImageView::applyUiZoomMode() {
    const int mode = m_host->uiState().editor.zoomMode;
    if (mode == m_zoomMode) {
        update();
        return;
    }
    if (mode == Fit) {
        m_zoomMode = mode;
        showFit();
        requestViewport(false);
    } else if (mode == OneToOne) {
        m_zoomMode = mode;
        showOneToOne();
        requestViewport(false);
    } else {
        update();
    }
}

// --- viewport ------------------------------------------------------------------------------

void EditorImageView::scheduleViewportRequest() {
    // The full-frame render is made on demand, so only the source is waited for.
    if (m_fullFrameSource.isNull()) {
        return;
    }
    // Keeps usesFullFrame true until the wait is over. Starting a running timer begins the 500 ms
    // again, so continuous input puts the request off.
    m_debouncePending = true;
    m_debounceTimer.start();
}

void EditorImageView::onDebounceTimeout() {
    m_debouncePending = false;
    // A QTimer repeats by default, so it is stopped by hand.
    m_debounceTimer.stop();
    requestViewport(true);
}

// Hands the current region to the renderer. With force, or while the geometry is unchanged, it
// goes through setViewport and the busy indicator starts. After a zoom or a finished drag it is
// merely stored, and the forced call from onDebounceTimeout follows once input rests.
void EditorImageView::requestViewport(bool force) {
    EditorViewRenderer* renderer = m_host->currentRenderer();
    if (renderer == nullptr || !imageSizeValid()) {
        return;
    }
    // Without area or zoom there is no finite region; the first resize asks again.
    if (width() <= 0 || height() <= 0 || !(m_zoom > 0.0)) {
        return;
    }
    const ViewportRequest viewport =
        computeViewportRequest(m_imageSize, QSizeF(size()), m_zoom, m_pan, devicePixelRatioF());
    // The picture at hand stops counting as current until one of the right size arrives.
    m_viewportStale = true;
    if (force || !m_geometryChanged) {
        renderer->setViewport(viewport);
        m_busyIndicator->start();
    } else {
        renderer->storeViewport(viewport);
    }
    update();
}

// The origin is in logical widget pixels but the size is in device pixels, because it is compared
// with QImage::size().
QRect EditorImageView::viewportTarget() const {
    const ViewportRequest viewport =
        computeViewportRequest(m_imageSize, QSizeF(size()), m_zoom, m_pan, devicePixelRatioF());
    return {panOrigin(m_pan), QSize(viewport.targetWidth, viewport.targetHeight)};
}

// Compares sizes alone. Panning inside an image larger than the view leaves the target size as it
// was, which is why usesFullFrame also looks at the drag, debounce and geometry flags.
bool EditorImageView::fitsCurrentGeometry(const QImage& image) const {
    return image.size() == viewportTarget().size();
}

// The source picture of the new size comes before the rendered one: the picture shown must fit
// itself, or the full frame stands in.
bool EditorImageView::usesFullFrame() const {
    return m_dragging || m_debouncePending || m_geometryChanged || m_viewportRendered.isNull() ||
           m_viewportSource.isNull() || m_viewportStale ||
           !fitsCurrentGeometry(showsRendered() ? m_viewportRendered : m_viewportSource);
}

void EditorImageView::askForFullFrame() {
    // Before the first viewport render there is only the source to show meanwhile; a whole-image
    // render would only slow the viewport's down.
    if (!showsRendered() || m_viewportRendered.isNull()) {
        return;
    }
    if (EditorViewRenderer* renderer = m_host->currentRenderer()) {
        renderer->requestFullframeRender();
    }
}

// --- arrivals ------------------------------------------------------------------------------

void EditorImageView::onWorkingSourceReady(QSize size) {
    setBusy(false);
    // Until a source picture has arrived, the view is fitted to the image. After that, a source of
    // the same size keeps zoom and pan, and one of another size is fitted anew only in fit mode.
    if (m_fullFrameSource.isNull() && m_viewportSource.isNull()) {
        m_imageSize = size;
        computeFit();
        requestViewport(false);
        return;
    }
    const QSize previous = m_imageSize;
    m_imageSize = size;
    if (size != previous) {
        if (m_fitMode) {
            computeFit();
        }
        requestViewport(false);
    }
}

void EditorImageView::onViewportSource(const QImage& image, std::uint64_t generation) {
    // Late pictures of an older viewport are dropped. An equal generation passes, since the source
    // and the rendered picture can share one.
    if (generation < m_acceptedGeneration) {
        return;
    }
    m_viewportSource = image;
    m_acceptedGeneration = generation;
    m_viewportStale = !fitsCurrentGeometry(image);
    // While the rendered picture is the one shown, its own arrival stops the indicator and
    // repaints.
    if (!showsRendered()) {
        if (!m_viewportStale) {
            m_busyIndicator->stop();
        }
        update();
    }
}

void EditorImageView::onViewportRendered(const QImage& image, std::uint64_t generation) {
    if (generation < m_acceptedGeneration) {
        return;
    }
    m_viewportRendered = image;
    m_acceptedGeneration = generation;
    // A picture rendered for the view's previous size (the inspector shown or hidden while it was
    // on its way) is no picture of the current view.
    m_viewportStale = !fitsCurrentGeometry(image);
    if (!m_viewportStale) {
        m_busyIndicator->stop();
    }
    // m_geometryChanged is cleared here alone: after a zoom or a finished drag the full frame
    // stays in use until a fitting picture arrives with an edit pending.
    if (m_editPending && !m_viewportStale) {
        m_editPending = false;
        m_geometryChanged = false;
    }
    update();
}

void EditorImageView::onFullFrameSource(const QImage& image) {
    m_fullFrameSource = image;
    if (usesFullFrame() && !m_editPending) {
        update();
    }
}

void EditorImageView::onFullFrameRendered(const QImage& image) {
    m_fullFrameRendered = image;
    if (usesFullFrame() && !m_editPending) {
        update();
    }
}

// --- painting and probing ------------------------------------------------------------------

void EditorImageView::setMessage(const QString& message) {
    if (m_message != message) {
        m_message = message;
        update();
    }
}

// Draws the message alone, else the full frame placed by zoom and pan, else the viewport picture.
// The full-frame render is requested from here, so it is asked for just when a paint has a use for
// it.
void EditorImageView::paintEvent(QPaintEvent*) {
    if (!m_message.isEmpty()) {
        QPainter painter(this);
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
                         m_message);
        return;
    }
    const bool rendered = showsRendered();
    if (usesFullFrame()) {
        askForFullFrame();
        QImage image = rendered ? m_fullFrameRendered : m_fullFrameSource;
        // The source stands in until the rendered full frame has arrived.
        if (image.isNull()) {
            image = m_fullFrameSource;
        }
        if (!image.isNull()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(m_pan);
            painter.scale(m_zoom, m_zoom);
            painter.drawImage(QPointF(0, 0), image);
            return;
        }
    }
    // Also reached when the full frame is wanted but no picture of it has arrived.
    const QImage& image = rendered ? m_viewportRendered : m_viewportSource;
    if (!image.isNull()) {
        QPainter painter(this);
        const QRect target = viewportTarget();
        // An empty target goes this way too, which keeps a zero size out of the scaling below.
        if (image.size() == target.size() || target.isEmpty()) {
            painter.drawImage(target.topLeft(), image);
        } else {
            // Only a picture of another view size is at hand, and no full frame: it keeps its
            // proportions until the right picture arrives. A fitted view scales it to the new fit;
            // otherwise the zoom is unchanged and it keeps its scale, cut to the view.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const double ratio = devicePixelRatioF();
            const QSizeF picture = QSizeF(image.size()) / ratio;
            const QSizeF room = QSizeF(target.size()) / ratio;
            // At ratio 2, a 1600x1200 picture for a 2000x1000 target is 800x600 in a room of
            // 1000x500, so a fitted view scales it by min(1.25, 0.83).
            const double scale = m_fitMode ? std::min(room.width() / picture.width(),
                                                      room.height() / picture.height())
                                           : 1.0;
            painter.setClipRect(QRectF(QPointF(target.topLeft()), room));
            painter.drawImage(QRectF(QPointF(target.topLeft()), picture * scale), image);
        }
    }
}

// Averages the pixel under the point with its left, upper and upper-left neighbours. The point is
// in the image's logical pixels and is scaled by its ratio first.
bool EditorImageView::sampleImage(const QImage& image, QPointF point, QColor& color) {
    // Negative points are refused before truncation, which would turn -0.5 into pixel 0.
    if (image.isNull() || point.x() < 0.0 || point.y() < 0.0) {
        return false;
    }
    const double ratio = image.devicePixelRatio();
    const int px = static_cast<int>(std::trunc(point.x() * ratio));
    const int py = static_cast<int>(std::trunc(point.y() * ratio));
    if (px >= image.width() || py >= image.height()) {
        return false;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    int n = 0;
    for (const QPoint p :
         {QPoint(px - 1, py - 1), QPoint(px, py - 1), QPoint(px - 1, py), QPoint(px, py)}) {
        // Neighbours are missing along the top and left edges. The pixel itself has passed the
        // bounds check, so n is at least 1.
        if (p.x() < 0 || p.y() < 0) {
            continue;
        }
        const QRgb pixel = image.pixel(p);
        red += qRed(pixel);
        green += qGreen(pixel);
        blue += qBlue(pixel);
        ++n;
    }
    // Adding n / 2 rounds to the nearest value: a sum of 10 over four pixels gives 12 / 4 = 3, not
    // 2.
    color = QColor((red + n / 2) / n, (green + n / 2) / n, (blue + n / 2) / n, 255);
    return true;
}

// Chooses the picture as paintEvent does, then undoes its placement: zoom and pan for a full
// frame, the drawing origin alone for a viewport picture.
bool EditorImageView::sampleAt(QPointF point, QColor& color) const {
    const bool rendered = showsRendered();
    if (usesFullFrame() && m_zoom > 0.0) {
        QImage image = rendered ? m_fullFrameRendered : m_fullFrameSource;
        if (image.isNull()) {
            image = m_fullFrameSource;
        }
        if (!image.isNull()) {
            return sampleImage(image, (point - m_pan) / m_zoom, color);
        }
    }
    const QImage& image = rendered ? m_viewportRendered : m_viewportSource;
    return sampleImage(image, point - QPointF(panOrigin(m_pan)), color);
}

// Publishes the colour under the point, or a default probe where there is none. The crosshair
// needs a valid colour as well as the open histogram panel.
void EditorImageView::probeAt(QPointF point) {
    ViewProbe probe;
    QColor color;
    if (sampleAt(point, color)) {
        probe = {true, color.red(), color.green(), color.blue()};
    }
    m_host->publishProbe(probe);
    // The closed hand stays on for the whole drag, while probes go on being published.
    if (m_dragging) {
        return;
    }
    const UIState::Editor editor = m_host->uiState().editor;
    if (editor.panels.histogram && editor.editorMode == 0 && probe.valid) {
        setCursor(m_crosshairCursor);
    } else {
        unsetCursor();
    }
}

void EditorImageView::probeUnderCursor() {
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (rect().contains(local)) {
        probeAt(local);
    }
}

// For changes that come without a mouse move: the probe and the cursor's shape depend on the state
// as well as on the position.
void EditorImageView::updateCursor() {
    if (m_dragging) {
        return;
    }
    if (testAttribute(Qt::WA_UnderMouse)) {
        probeUnderCursor();
    } else {
        unsetCursor();
    }
}

// Override cursors form a stack in Qt, so each one set needs exactly one restore; returning on an
// unchanged state keeps them paired.
void EditorImageView::setBusy(bool on) {
    if (m_busy == on) {
        return;
    }
    m_busy = on;
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

// --- input ---------------------------------------------------------------------------------

void EditorImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    m_lastMousePos = event->pos();
    setCursor(Qt::ClosedHandCursor);
}

void EditorImageView::mouseMoveEvent(QMouseEvent* event) {
    probeAt(event->pos());
    if (!m_dragging) {
        return;
    }
    // Measured from the previous move, not from the press, because m_pan already holds the earlier
    // steps.
    const QPoint delta = event->pos() - m_lastMousePos;
    m_lastMousePos = event->pos();
    m_pan += delta;
    syncAnimationTarget();
    update();
    scheduleViewportRequest();
}

void EditorImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) {
        return;
    }
    // Cleared first, as updateCursor does nothing during a drag.
    m_dragging = false;
    updateCursor();
    // Takes over from m_dragging in keeping the full frame on screen, and makes the request below
    // store the region without rendering it.
    m_geometryChanged = true;
    scheduleViewportRequest();
    requestViewport(false);
}

void EditorImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPointF position = event->pos();
    if (m_zoom == m_fitZoom && m_zoom > 0.0) {
        // Taken before showOneToOne changes pan and zoom. That call keeps the view's centre in
        // place; the pan is then replaced so that the clicked point stays under the pointer.
        const QPointF ip = (position - m_pan) / m_zoom;
        showOneToOne();
        m_pan = position - ip * m_zoom;
        syncAnimationTarget();
        requestViewport(false);
        publishZoomMode(OneToOne);
    } else {
        showFit();
        requestViewport(false);
        publishZoomMode(Fit);
    }
    scheduleViewportRequest();
}

void EditorImageView::wheelEvent(QWheelEvent* event) {
    const bool zoomKey = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // A wheel that reports no scroll phases zooms, as does any scroll with the key held. A phased
    // scroll, as from a touchpad, pans.
    if (event->phase() == Qt::NoScrollPhase || zoomKey) {
        const int dy = event->angleDelta().y();
        if (dy == 0) {
            event->ignore();
            return;
        }
        // A usual wheel notch of 120 gives 1.0015^120, about 1.2, and -120 gives the inverse,
        // about 0.84.
        animateZoomAt(std::pow(1.0015, dy), event->position());
        event->accept();
        scheduleViewportRequest();
        return;
    }
    QPoint delta = event->pixelDelta();
    if (delta.isNull()) {
        const QPoint angle = event->angleDelta();
        // angleDelta counts eighths of a degree, so 120 pans by 15 pixels, and 20 / 8 = 2.5 rounds
        // to 3.
        delta = QPoint(roundHalfAway(angle.x() / 8.0), roundHalfAway(angle.y() / 8.0));
    }
    if (delta.isNull()) {
        event->ignore();
        return;
    }
    m_pan += delta;
    syncAnimationTarget();
    m_geometryChanged = m_viewportStale = true;
    update();
    scheduleViewportRequest();
    event->accept();
}

void EditorImageView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // 1.25 and 0.8 are inverses, so plus and then minus return to the same zoom unless a limit
        // cuts in.
        zoomAt(1.25, widgetCentre());
        event->accept();
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomAt(0.8, widgetCentre());
        event->accept();
        return;
    case Qt::Key_0:
        showFit();
        requestViewport(false);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool EditorImageView::event(QEvent* event) {
    if (event->type() != QEvent::Gesture) {
        return QWidget::event(event);
    }
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
        if (pinch->state() == Qt::GestureStarted) {
            m_fitMode = false;
        } else if (pinch->state() == Qt::GestureUpdated || pinch->state() == Qt::GestureFinished) {
            // scaleFactor is the change since the previous step, so successive calls multiply up
            // to the whole pinch.
            zoomAt(pinch->scaleFactor(), widgetCentre());
        }
        gestures->accept();
        scheduleViewportRequest();
    }
    return true;
}

void EditorImageView::leaveEvent(QEvent*) {
    // A default probe tells the host that the pointer is over no pixel.
    m_host->publishProbe(ViewProbe{});
    if (!m_dragging) {
        unsetCursor();
    }
}

void EditorImageView::placeBusyIndicator() {
    constexpr int kMargin = 12;
    m_busyIndicator->move(width() - m_busyIndicator->width() - kMargin, kMargin);
}

// A fitted view is fitted to the new size; otherwise zoom and pan stay and only the visible region
// changes. During a run of resizes the timer keeps restarting, so its forced request uses the last
// size.
void EditorImageView::resizeEvent(QResizeEvent*) {
    placeBusyIndicator();
    if (m_fitMode) {
        showFit();
    }
    requestViewport(false);
    scheduleViewportRequest();
}
