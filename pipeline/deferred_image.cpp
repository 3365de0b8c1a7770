/*
 * Shows a picture converted to the display profile, with the conversion done away from the GUI
 * thread. setImage() keeps a working-space copy and starts a pooled task, which posts the finished
 * QImage back to apply(); paintEvent() then draws it with rounded corners. A screen change sends
 * the kept copy through the same path by way of reconvert(). m_mutex guards m_source and m_image,
 * while m_busy admits one conversion at a time and is cleared by apply() or by the failure
 * handler.
 */
#include "pipeline/deferred_image.h"

#include "app/ui_state_manager.h"
#include "core/rx/hand_over.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"

#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

namespace {

QString textFor(int status) {
    switch (status) {
    case DeferredImage::NotFound:
        return QStringLiteral("Image not found");
    case DeferredImage::LoadError:
        return QStringLiteral("Error loading");
    // NoError lands here too, so an empty image without an error reads as loading.
    default:
        return QStringLiteral("Loading");
    }
}

} // namespace

DeferredImage::DeferredImage(const Config& config, IccProfileManager& profiles, UIStateManager& ui)
    : m_profiles(profiles)
    , m_ui(ui)
    , m_self(this)
    , m_config(config) {
    setFixedSize(m_config.width, m_config.height);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet("QLabel { color: #959595; font-size: 11px; background: transparent; }");
    m_label->setGeometry(0, 0, m_config.width, m_config.height);
    m_label->setText(QStringLiteral("Loading"));
    m_label->show();
    // The queued call makes reconvert() run from the widget's own event loop, not inside the
    // notification or on whichever thread sends it.
    m_subscription.add(m_ui.screenObservable().subscribe([self = m_self](const std::string&) {
        if (self) {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) {
                        self->reconvert();
                    }
                },
                Qt::QueuedConnection);
        }
    }));
}

DeferredImage::~DeferredImage() {
    m_subscription.dispose();
    // A running conversion holds only a weak pointer; it finds the widget gone and posts nothing.
    if (m_conversion.valid()) {
        m_conversion.wait();
    }
}

QString DeferredImage::statusText() const {
    // isHidden() tells whether the label itself was hidden, so the text is also reported while the
    // parent window is not shown yet.
    return m_label->isHidden() ? QString() : m_label->text();
}

bool DeferredImage::hasImage() const {
    const std::lock_guard lock(m_mutex);
    return !m_image.isNull();
}

void DeferredImage::setImage(cv::Mat image, ErrorStatus status) {
    if (m_busy) {
        // Tried again after the running conversion has ended.
        QMetaObject::invokeMethod(
            this, [this, copy = image.clone(), status] { setImage(copy, status); },
            Qt::QueuedConnection);
        return;
    }
    std::unique_lock lock(m_mutex);
    if (image.empty()) {
        m_source = cv::Mat();
        m_image = QImage();
        m_status = status;
        m_label->setText(textFor(status));
        m_label->show();
        update();
        emit ready();
        return;
    }
    m_status = NoError;
    // Until apply() runs, paintEvent() draws the previous image, or the bare panel if there was
    // none.
    m_label->hide();
    // Copies of a cv::Mat share their pixels. The clone keeps this picture unchanged if the caller
    // writes to its own, and reconvert() needs it later in the working space.
    m_source = image.clone();
    const cv::Mat source = m_source.clone();
    lock.unlock();
    // Stays set until the result has been handled, so m_source still belongs to the running
    // conversion when apply() reads its size.
    m_busy = true;
    const QPointer<DeferredImage> self = m_self;
    // The worker converts for the screen as it is now (a screen change converts again): the
    // screen and the window are read here, on the GUI thread.
    cmsHPROFILE display = m_profiles.displayProfile();
    cmsHPROFILE working = m_profiles.workingProfile();
    const float ratio = m_ui.devicePixelRatio();
    m_conversion = morvanta::rx::run_pooled([self, source, display, working, ratio] {
        if (!self) {
            return;
        }
        try {
            cv::Mat converted;
            // A failed or empty transform is not an error here: the picture is shown with its
            // unconverted colours.
            if (!iccTransformParallel(source, working, converted, display) || converted.empty()) {
                converted = source;
            }
            const QImage image = mat_to_qimage(converted, ratio);
            if (self) {
                morvanta::rx::post_queued(self.data(), [self, image] {
                    if (self) {
                        self->apply(image);
                    }
                });
            }
        } catch (const std::exception& error) {
            qDebug() << "Error in ICC conversion:" << error.what();
            if (self) {
                morvanta::rx::post_queued(self.data(), [self] {
                    if (self) {
                        const std::lock_guard lock(self->m_mutex);
                        // If this stayed set, each later setImage() would only queue itself again.
                        self->m_busy = false;
                        emit self->ready();
                    }
                });
            }
        }
    });
}

void DeferredImage::apply(const QImage& converted) {
    const std::lock_guard lock(m_mutex);
    m_image = converted;
    if (!m_config.keepSize) {
        // The source's pixels become logical ones by the widget's own ratio: 600 columns at a
        // ratio of 1.5 give a width of 400, with fractions cut off.
        const double ratio = devicePixelRatioF();
        setFixedSize(static_cast<int>(m_source.cols / ratio),
                     static_cast<int>(m_source.rows / ratio));
    }
    m_busy = false;
    update();
    emit ready();
}

void DeferredImage::reconvert() {
    cv::Mat copy;
    {
        const std::lock_guard lock(m_mutex);
        if (m_source.empty()) {
            return;
        }
        // Cloned under the lock but passed on after it, because setImage() takes the same
        // non-recursive mutex.
        copy = m_source.clone();
    }
    setImage(copy, NoError);
}

void DeferredImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame(0, 0, width(), height());
    QImage image;
    {
        const std::lock_guard lock(m_mutex);
        // A QImage copy only shares the pixels, so the lock is short and the drawing happens
        // without it.
        image = m_image;
    }
    if (image.isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(45, 45, 45, 255));
        painter.drawRoundedRect(frame, m_config.cornerRadius, m_config.cornerRadius);
        return;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, m_config.cornerRadius, m_config.cornerRadius);
    painter.setClipPath(clip);
    // The source rectangle counts image pixels, so the whole image is scaled to the frame whatever
    // its pixel ratio.
    painter.drawImage(frame, image, QRectF(0, 0, image.width(), image.height()));
}

void DeferredImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The constructor fixes the size before it creates the label, so a resize can find it null.
    if (m_label) {
        m_label->setGeometry(0, 0, width(), height());
    }
}
