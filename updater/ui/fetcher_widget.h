// The updater's window: the progress view, the run's summary and a row with "Close", " OK " and
// the spinner. The spinner turns until the first check has finished; every error of the state is
// shown, one modal box after the other, as its profile's caption and a short cause; " OK " is
// enabled and the summary of what was updated and what was not is shown once every kind the run
// covers has ended (verified, failed, or stopped at its check). Either button ends the program.
// GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "updater/app/fetcher_state.h"
#include "updater/ui/app_widget.h"
#include "updater/ui/progress_widget.h"

#include <QGridLayout>
#include <QPushButton>

#include <QLabel>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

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
    QLabel* summary() const { return m_summary; }

    // The caption and the cause a failure's text is shown as: the text before the first ": "
    // and the rest, with the query of any address cut off (a signature is never shown).
    static std::pair<QString, QString> told(const std::string& text);

private:
    void kindEnded(std::int32_t verifyKind);
    void showSummary();

    fetcher_mask_mode m_mask;
    std::size_t m_kinds = 0;
    std::set<std::int32_t> m_ended;
    std::deque<platform::fetcher::state::error_t> m_queued;
    bool m_showing = false;
    std::vector<QString> m_failed;
    int m_updated = 0;
    QLabel* m_summary;
    QPushButton* m_closeButton;
    QPushButton* m_okButton;
    QGridLayout* m_mainGrid;
    ProgressWidget* m_progress;
    QGridLayout* m_buttonGrid;
    rx::CompositeDisposable m_subscriptions;
};

} // namespace morvanta::updater
