// The scopes: histogram, waveform or parade of the image as the film look makes it. Each build
// runs the film chain on a downscaled copy of the working source on its own thread; builds
// never overlap, and a request made during one is built after it. While a new document's view
// waits for its first picture, a request waits with it. GUI thread, except the static builders,
// which are reentrant.
#pragma once

#include "ui/scope_engine.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class HistogramWidget;
class WaveformWidget;
struct InspectorBuildRequest;

// The size a scopes build processes: at most budget pixels, each side at least 1.
cv::Size scopeSize(int width, int height, std::int64_t budget);

class InspectorPanel : public QWidget {
    Q_OBJECT

public:
    InspectorPanel(InspectorHost* host, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    int inspectorMode() const;
    void updateScopeVisibility();
    // A store changed (the edit, the source or the UI state); queues a build.
    void handleTrigger();
    // A document opens: builds wait until its view shows a picture, since the scopes' whole-image
    // render would share the device with the view's first one. From any thread.
    void waitForView();
    // The view shows a picture, or the document has none to show: a build that waited starts.
    // From any thread.
    void viewShown();

    // The 512 x 512 waveform (or parade) of a float RGBA image; null for an empty image.
    static QImage buildWaveform(const cv::Mat& image, bool parade);

    HistogramWidget* histogramWidget() const { return m_histogramWidget; }
    WaveformWidget* waveformWidget() const { return m_waveformWidget; }
    bool building() const { return m_building->load(); }

public slots:
    void setInspectorMode(int mode);

signals:
    void modeChanged(int mode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildInspector();
    static void runBuild(InspectorBuildRequest request);
    // On the GUI thread after every build; a result only when the build got one.
    void buildEnded(const std::optional<morvanta::Histogram>& histogram, const QImage& waveform,
                    int mode);

    InspectorHost* m_host = nullptr;
    // Shared with the build thread, which may outlive the panel.
    std::shared_ptr<std::atomic<bool>> m_building;
    bool m_dirty = false;
    bool m_waitingForView = false;
    // A request made while waiting for the view.
    bool m_heldForView = false;
    HistogramWidget* m_histogramWidget = nullptr;
    WaveformWidget* m_waveformWidget = nullptr;
};
