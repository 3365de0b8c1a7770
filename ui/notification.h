// The editor's toast: a short text in a rounded, half-transparent box near the top of its parent
// window, faded out after a while. A child widget of that window, which owns it. GUI thread.
#pragma once

#include <QWidget>

#include <string>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

class Notification : public QWidget {
    Q_OBJECT
public:
    // Built hidden.
    Notification(QWidget* parent, const QString& text);

    // Shows it at once (painted before the caller goes on, even if the caller then blocks) and,
    // for a positive time, fades it out after that many milliseconds.
    void showFor(int milliseconds);

    // How the editor shows its toasts, as the UI state store's presenter: a toast over the
    // window for 2000 ms, which replaces the one shown before (stacked toasts at one place would
    // hide each other's text).
    static void present(QObject* window, const std::string& text);

public slots:
    void fadeOut();
    void updatePosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label;
    // A child widget has no window opacity of its own: the fade runs on an opacity effect.
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    QTimer* m_hideTimer;
};
