// The central canvas: shows the document's display images, zooms and pans them, tells the
// renderer which part of the image is on screen, and probes the colour under the cursor.
// GUI thread; the handle* entry points may be called from any thread and re-post their work.
#pragma once

#include "ui/editor_view_renderer.h"

#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <cstdint>

class BusyIndicator;

// The viewport for an image of imageSize pixels shown at zoom with its top-left corner at pan
// in a widget of widgetSize logical pixels, ratio device pixels per logical pixel.
ViewportRequest computeViewportRequest(QSize imageSize, QSizeF widgetSize, double zoom, QPointF pan,
                                       double ratio);

class EditorImageView : public QWidget {
    Q_OBJECT

public:
    enum ZoomMode { Fit = 1, OneToOne = 2, Custom = 3 };

    EditorImageView(EditorViewHost* host, QWidget* parent = nullptr);
    ~EditorImageView() override;

    // Store reactions; each reads what it needs at once and queues its work on the view.
    void handleUiState(bool ownChange);
    void handleEditSettings();
    void handleLoadStarted();
    void handleWorkingSourceReady();
    void handleViewportSource();
    void handleViewportRendered();
    void handleFullFrameSource();
    void handleFullFrameRendered();
    void handleScreenChanged();

    // A text shown in place of the image (why the file gave none); empty shows none.
    void setMessage(const QString& message);
    const QString& message() const { return m_message; }

    double zoom() const { return m_zoom; }
    double fitZoom() const { return m_fitZoom; }
    QPointF pan() const { return m_pan; }
    double targetZoom() const { return m_targetZoom; }
    bool fitMode() const { return m_fitMode; }
    bool animating() const { return m_animationTimer.isActive(); }
    bool usesFullFrame() const;
    // Where the viewport picture of the current zoom and pan lies, in device pixels of its size.
    QRect viewportTarget() const;
    bool fitsCurrentGeometry(const QImage& image) const;
    // The 2 x 2 box-filtered display colour at a point of an image of its own pixel ratio.
    static bool sampleImage(const QImage& image, QPointF point, QColor& color);
    // Shown over the top-right corner while a requested picture is late.
    BusyIndicator* busyIndicator() const { return m_busyIndicator; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool imageSizeValid() const;
    QSize logicalImageSize() const;
    bool showsRendered() const;
    QPointF widgetCentre() const;

    void computeFit();
    void showFit();
    void showOneToOne();
    void zoomAt(double factor, QPointF anchor);
    void animateZoomAt(double factor, QPointF anchor);
    void animationStep();
    void syncAnimationTarget();
    void scheduleViewportRequest();
    void onDebounceTimeout();
    void requestViewport(bool force);
    void askForFullFrame();
    void markZoomModeCustom();
    void publishZoomMode(int mode);
    void applyUiZoomMode();
    void updateCursor();
    void probeUnderCursor();
    void probeAt(QPointF point);
    bool sampleAt(QPointF point, QColor& color) const;
    void setBusy(bool on);
    void placeBusyIndicator();

    void onWorkingSourceReady(QSize size);
    void onViewportSource(const QImage& image, std::uint64_t generation);
    void onViewportRendered(const QImage& image, std::uint64_t generation);
    void onFullFrameSource(const QImage& image);
    void onFullFrameRendered(const QImage& image);

    EditorViewHost* m_host = nullptr;
    double m_zoom = 1.0;
    double m_fitZoom = 1.0;
    QPointF m_pan;
    double m_targetZoom = 1.0;
    QPointF m_targetPan;
    bool m_fitMode = false;
    QSize m_imageSize{0, 0};
    QImage m_viewportSource;
    QImage m_viewportRendered;
    QImage m_fullFrameSource;
    QImage m_fullFrameRendered;
    QString m_message;
    std::uint64_t m_acceptedGeneration = 0;
    bool m_viewportStale = false;
    bool m_geometryChanged = false;
    bool m_editPending = false;
    bool m_debouncePending = false;
    bool m_dragging = false;
    QPoint m_lastMousePos;
    bool m_busy = false;
    int m_zoomMode = Fit;
    QCursor m_crosshairCursor;
    QTimer m_debounceTimer;
    QTimer m_animationTimer;
    BusyIndicator* m_busyIndicator = nullptr;
};
