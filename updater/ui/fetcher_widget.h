// The updater's window: the progress view and a row with "Close", " OK " and the spinner. The
// spinner turns until the first check has finished; every error of the state is shown in a
// modal box (of a burst within 333 ms only the last); " OK " is enabled once every kind the
// run covers has been verified. Either button ends the program. GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "updater/app/fetcher_state.h"
#include "updater/ui/app_widget.h"
#include "updater/ui/progress_widget.h"

#include <QGridLayout>
#include <QPushButton>

#include <functional>

namespace morvanta::updater {

class FetcherWidget : public AppWidget {
    Q_OBJECT

public:
    // Subscribes to the state at once: build it before the state runs. `quit` runs when either
    // button is released (the state's quit by default).
    FetcherWidget(std::string containerId, std::string licenceName, fetcher_mask_mode mask,
                  platform::fetcher::state& state, std::function<void()> quit = {});
    ~FetcherWidget() override;

    void showError(const platform::fetcher::state::error_t& record);

    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* okButton() const { return m_okButton; }
    ProgressWidget* progressView() const { return m_progress; }

    static constexpr int kErrorQuietMs = 333;

private:
    fetcher_mask_mode m_mask;
    QPushButton* m_closeButton;
    QPushButton* m_okButton;
    QGridLayout* m_mainGrid;
    ProgressWidget* m_progress;
    QGridLayout* m_buttonGrid;
    rx::CompositeDisposable m_subscriptions;
};

} // namespace morvanta::updater
