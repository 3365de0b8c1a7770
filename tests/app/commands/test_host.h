// A command host whose state the test sets; changes are published on a subject, as the stores do.
#pragma once

#include "app/commands/command_host.h"
#include "core/rx/subject.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace morvanta::test {

// The application of the test program, made by qt_environment.cpp before the first test and
// destroyed after the last (at exit it would outlive the platform its input devices belong to).
inline QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Turns the event loop until `done` or the time is up.
template <class Predicate>
bool waitFor(Predicate done, int ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

class TestHost : public commands::CommandHost {
public:
    int mode = 0;
    std::string panel = "Function Presets";
    std::string selected;
    bool undo = false;
    bool redo = false;
    std::set<std::string> branded;
    std::set<std::string> builtin{"last_edits", "original"};
    bool open = false;
    QWidget* window = nullptr;

    std::vector<std::string> notifications;
    std::vector<std::string> errors;
    std::function<void()> onNotification; // runs inside showNotification

    std::optional<commands::ApplyInput> input;
    std::function<cv::Mat(const cv::Mat&, const morvanta::State&)> render;
    std::vector<morvanta::State> rendered;
    std::vector<morvanta::State> lastStates;

    // Tells the commands that the state changed, as an emission of a store does.
    void publish() { m_changes.on_next(0); }

    int editorMode() const override { return mode; }
    std::string leftPanel() const override { return panel; }
    std::string selectedPresetId() const override { return selected; }
    bool canUndo() const override { return undo; }
    bool canRedo() const override { return redo; }
    bool isBrandedPreset(const std::string& id) const override { return branded.contains(id); }
    bool isBuiltinPreset(const std::string& id) const override { return builtin.contains(id); }
    bool imageOpen() const override { return open; }
    void subscribeChanges(std::function<void()> onChange,
                          morvanta::rx::CompositeDisposable& subscriptions) override {
        subscriptions.add(m_changes.subscribe([onChange](const int&) { onChange(); }));
    }
    void showNotification(const std::string& text) override {
        notifications.push_back(text);
        if (onNotification) {
            onNotification();
        }
    }
    QWidget* mainWindow() const override { return window; }
    void showError(const std::string& text) override { errors.push_back(text); }

    std::optional<commands::ApplyInput> applyInput() const override { return input; }
    cv::Mat renderFullResolution(const cv::Mat& rgba, const morvanta::State& state) override {
        rendered.push_back(state);
        return render ? render(rgba, state) : rgba.clone();
    }
    void bindProfiles(morvanta::State&) override {}
    std::string filmCaption(const std::string& id) const override {
        return id.empty() ? "" : "Film " + id;
    }
    std::string printCaption(const std::string& id) const override {
        return id.empty() ? "" : "Print " + id;
    }
    std::string appVersionString() const override { return "3.0.0"; }
    bool saveLastState(const morvanta::State& state) override {
        lastStates.push_back(state);
        return true;
    }

private:
    morvanta::rx::PublishSubject<int> m_changes;
};

} // namespace morvanta::test
