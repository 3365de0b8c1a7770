// The base of the updater's windows: the busy spinner that fades in over the controls while
// work runs and out again when it ends, and the modal error box. GUI thread.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPropertyAnimation>
#include <QWidget>

#include <string>
#include <vector>

namespace morvanta::updater {

// An animated picture of the resources (":/images/" + name), its movie drawn as a square of the
// smaller side, right of the middle of the given size.
class Spinner : public QLabel {
    Q_OBJECT

public:
    Spinner(const QString& imageName, const QSize& size);
    ~Spinner() override;

    void start();
    void stop();
    QMovie::MovieState movieState() const;
    QMovie* movie() const { return m_movie; }

private:
    QMovie* m_movie;
};

// A message box with Close only, at least 500 wide and as tall as its text needs.
class AlertBox : public QMessageBox {
    Q_OBJECT

public:
    AlertBox();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A new, unstarted opacity animation of `target` (its effect replaced by a new one, parent
// `effectParent`), eased OutBack.
QPropertyAnimation* fade_animation(QWidget* target, int durationMs, QObject* effectParent,
                                   float from, float to);

class AppWidget : public QWidget {
    Q_OBJECT

public:
    AppWidget(std::string containerId, std::string licenceName, QWidget* parent = nullptr);
    ~AppWidget() override;

    Spinner* spinner() const { return m_spinner; }

protected:
    void spinner_start(QWidget* hide, const std::vector<QWidget*>& disable);
    void spinner_stop(QWidget* show, const std::vector<QWidget*>& enable);
    // Modal; returns when the user has closed it.
    virtual void showErrorBox(const QString& message, const QString& title);

    std::string m_containerId;
    std::string m_licenceName;
    Spinner* m_spinner;
};

} // namespace morvanta::updater
