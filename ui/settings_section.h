// One page of the Preferences dialog: a title above its controls, which reload their values
// every time the page is shown. GUI thread.
#pragma once

#include "core/rx/disposable.h"

#include <QWidget>

#include <functional>

class Logger;
class QLabel;
class QVBoxLayout;
class SettingsStore;
class UIStateManager;

namespace morvanta {
class DeviceManager;
}

// What the pages change: the stores, the GPU devices, the logger, and the updater's command.
struct SettingsServices {
    SettingsStore& store;
    UIStateManager& uiState;
    morvanta::DeviceManager& devices;
    Logger& logger;
    // Runs the film profile update (the "ck.global.ShowUpdateProfiles" command).
    std::function<void()> updateFilmProfiles;
};

class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(QWidget* parent = nullptr);

    virtual QString title() const = 0;
    virtual void loadValues();

protected:
    void showEvent(QShowEvent* event) override;

    morvanta::rx::CompositeDisposable m_subscriptions;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_titleLabel = nullptr;
};
