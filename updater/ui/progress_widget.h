// The body of the updater's window: one section per profile kind of the run (films, cameras,
// print media), each with a title and status line, a caption line and a bar, following the
// fetcher state's records on the GUI thread. It never calls the state.
#pragma once

#include "core/rx/disposable.h"
#include "updater/app/fetcher_state.h"
#include "updater/ui/widget_layer.h"

#include <QLabel>
#include <QProgressBar>

namespace morvanta::updater {

class ProgressBar : public QProgressBar {
    Q_OBJECT

public:
    ProgressBar();
};

class ProgressWidget : public WidgetLayer {
    Q_OBJECT

public:
    struct Section {
        QLabel* title;
        QLabel* status;
        QLabel* progress;
        QLabel* caption;
        ProgressBar* bar;
        QGridLayout* grid;
    };

    ProgressWidget(std::string containerId, std::string licenceName, fetcher_mask_mode mask,
                   platform::fetcher::state& state, QWidget* parent = nullptr);
    ~ProgressWidget() override;

    const Section& films() const { return m_films; }
    const Section& cameras() const { return m_cameras; }
    const Section& prints() const { return m_prints; }

private:
    void onAction(const platform::fetcher::state::action_t& record);

    fetcher_mask_mode m_mask;
    Section m_films;
    Section m_cameras;
    Section m_prints;
    rx::CompositeDisposable m_subscriptions;
};

} // namespace morvanta::updater
