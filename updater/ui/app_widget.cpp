/*
 * Swaps controls for a busy spinner and back, and tells errors in a modal box. spinner_start and
 * spinner_stop form a pair steered by the movie's state: a start while it runs and a stop while it
 * does not both return without effect. Each builds its animations with fade_animation and hands
 * them to a parallel group, which deletes itself when it stops. Widgets are disabled as soon as a
 * start runs, but enabled again only once the fade of the stop has finished.
 */
#include "updater/ui/app_widget.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QSpacerItem>

#include <algorithm>

namespace morvanta::updater {

Spinner::Spinner(const QString& imageName, const QSize& size)
    : QLabel(nullptr)
    , m_movie(new QMovie(":/images/" + imageName, QByteArray(), nullptr)) {
    const int side = std::min(size.width(), size.height());
    m_movie->setScaledSize(QSize(side, side));
    setAttribute(Qt::WA_NoSystemBackground);
    setMaximumSize(size);
    setMinimumSize(size);
    setMovie(m_movie);
    // The left margin puts the movie just right of the middle: for 207 x 30 the side is 30 and the
    // margin 103.5 + 15 = 118.5, cut to 118.
    setContentsMargins(static_cast<int>(0.5 * size.width() + 0.5 * side), 0, 0, 0);
}

Spinner::~Spinner() {
    // QLabel does not own a movie set on it, and this one has no parent to delete it.
    delete m_movie;
}

void Spinner::start() {
    m_movie->start();
}

void Spinner::stop() {
    m_movie->stop();
}

QMovie::MovieState Spinner::movieState() const {
    return m_movie->state();
}

AlertBox::AlertBox() {
    setStandardButtons(QMessageBox::Close);
    // The width a caption and a cause read well in; the layout gives the height the text needs.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addItem(new QSpacerItem(500, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void AlertBox::resizeEvent(QResizeEvent* event) {
    QMessageBox::resizeEvent(event);
    // The box sizes itself when shown; at the width here it takes the height its text needs.
    const int width = std::max(500, this->width());
    const int needed = layout() != nullptr && layout()->hasHeightForWidth()
                           ? layout()->totalHeightForWidth(width)
                           : sizeHint().height();
    const QSize wanted(width, std::max(needed, height()));
    // setFixedSize brings another resize event, and this test ends the chain once the size
    // matches. A box of 420 x 150 that needs a height of 180 at width 500 becomes 500 x 180.
    if (size() != wanted) {
        setFixedSize(wanted);
    }
}

QPropertyAnimation* fade_animation(QWidget* target, int durationMs, QObject* effectParent,
                                   float from, float to) {
    auto* effect = new QGraphicsOpacityEffect(effectParent);
    effect->setOpacity(1.0);
    // The widget owns its effect and deletes the one it had, so a widget carries the effect of its
    // latest fade alone.
    target->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutBack);
    return animation;
}

AppWidget::AppWidget(std::string containerId, std::string licenceName, QWidget* parent)
    : QWidget(parent)
    , m_containerId(std::move(containerId))
    , m_licenceName(std::move(licenceName))
    , m_spinner(new Spinner("spinner.gif", QSize(207, 30))) {
    m_spinner->setParent(this);
}

AppWidget::~AppWidget() = default;

void AppWidget::spinner_start(QWidget* hide, const std::vector<QWidget*>& disable) {
    if (m_spinner->movieState() == QMovie::Running) {
        return;
    }
    m_spinner->show();
    for (QWidget* widget : disable) {
        widget->setEnabled(false);
    }
    auto* group = new QParallelAnimationGroup(this);
    if (hide) {
        group->addAnimation(fade_animation(hide, 600, this, 1.0f, 0.0f));
    }
    group->addAnimation(fade_animation(m_spinner, 300, this, 0.0f, 1.0f));
    m_spinner->start();
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppWidget::spinner_stop(QWidget* show, const std::vector<QWidget*>& enable) {
    if (m_spinner->movieState() != QMovie::Running) {
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    if (show) {
        group->addAnimation(fade_animation(show, 600, this, 0.0f, 1.0f));
    }
    group->addAnimation(fade_animation(m_spinner, 300, this, 1.0f, 0.0f));
    // Guarded pointers, since a widget may be destroyed while the fade of up to 600 ms still runs.
    std::vector<QPointer<QWidget>> targets(enable.begin(), enable.end());
    QPointer<Spinner> spinner(m_spinner);
    connect(group, &QAbstractAnimation::finished, this, [targets, spinner] {
        for (const auto& widget : targets) {
            if (widget) {
                widget->setEnabled(true);
            }
        }
        if (spinner) {
            spinner->hide();
        }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // The movie's state changes here at once, so a second stop during the fade returns early.
    m_spinner->stop();
}

void AppWidget::showErrorBox(const QString& message, const QString& title) {
    AlertBox box;
    box.setText(title);
    box.setInformativeText(message);
    box.exec();
}

} // namespace morvanta::updater
