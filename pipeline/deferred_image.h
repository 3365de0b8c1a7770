// A small rounded image widget that converts its working-space picture for the monitor in Qt's
// thread pool and converts it again when the editor moves to another screen. While it has no
// picture it shows a dark panel with a status text. GUI thread; conversions on pool threads.
#pragma once

#include "core/rx/disposable.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <opencv2/core.hpp>

#include <atomic>
#include <future>
#include <mutex>

class IccProfileManager;
class QLabel;
class UIStateManager;

class DeferredImage : public QWidget {
    Q_OBJECT
public:
    struct Config {
        int width = 0;
        int height = 0;
        bool rounded = false;
        int cornerRadius = 0;
        bool smooth = false;
        // Keep width × height; else take the converted image's size in logical pixels.
        bool keepSize = false;
    };
    enum ErrorStatus : int { NoError = 0, NotFound = 1, LoadError = 2 };

    // Converts from the working space of `profiles` to its display profile, for the screen and
    // pixel ratio of the main window `ui` knows; both outlive it.
    DeferredImage(const Config& config, IccProfileManager& profiles, UIStateManager& ui);
    ~DeferredImage() override;

    // The status text shown, empty while an image is.
    QString statusText() const;
    bool hasImage() const;

signals:
    // After an image or a status was applied, and after a failed conversion.
    void ready();

protected:
    // An empty image shows the status text instead.
    void setImage(cv::Mat image, ErrorStatus status);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    UIStateManager& ui() const { return m_ui; }

private:
    void reconvert();
    void apply(const QImage& converted);

    IccProfileManager& m_profiles;
    UIStateManager& m_ui;
    ErrorStatus m_status = NoError;
    QLabel* m_label = nullptr;
    QImage m_image;
    cv::Mat m_source;
    mutable std::mutex m_mutex;
    std::future<void> m_conversion;
    std::atomic<bool> m_busy{false};
    QPointer<DeferredImage> m_self;
    morvanta::rx::CompositeDisposable m_subscription;
    Config m_config;
};
