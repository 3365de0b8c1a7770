#include "updater/ui/fetcher_widget.h"

#include "core/rx/operators.h"

#include <bit>

namespace morvanta::updater {

namespace {
using State = platform::fetcher::state;
}

FetcherWidget::FetcherWidget(std::string containerId, std::string licenceName,
                             fetcher_mask_mode mask, State& state, std::function<void()> quit)
    : AppWidget(containerId, licenceName, nullptr)
    , m_mask(mask)
    , m_closeButton(new QPushButton("Close"))
    , m_okButton(new QPushButton(" OK "))
    , m_mainGrid(new QGridLayout())
    , m_progress(new ProgressWidget(containerId, licenceName, mask, state, this))
    , m_buttonGrid(new QGridLayout()) {
    m_mainGrid->setContentsMargins(0, 0, 0, 25);
    setLayout(m_mainGrid);
    m_buttonGrid->addWidget(m_closeButton, 0, 0, Qt::AlignLeft);
    m_buttonGrid->addWidget(m_spinner, 0, 1, Qt::AlignRight);
    m_buttonGrid->addWidget(m_okButton, 0, 1, Qt::AlignRight);
    m_spinner->stop();
    m_buttonGrid->setContentsMargins(50, 5, 50, 0);
    m_mainGrid->addWidget(m_progress, 0, 0);
    m_mainGrid->addLayout(m_buttonGrid, 1, 0);
    m_closeButton->setEnabled(false);
    m_okButton->setEnabled(false);

    if (!quit) {
        quit = [&state] { state.quit(); };
    }
    connect(m_closeButton, &QPushButton::released, this, quit);
    connect(m_okButton, &QPushButton::released, this, quit);

    spinner_start(m_okButton, {m_closeButton});

    const rx::Delivery gui = rx::Delivery::on(this);
    m_subscriptions.add(state.error.subscribe(
        gui, rx::debounce<State::error_t>(std::chrono::milliseconds(kErrorQuietMs), this,
                                          [this](const State::error_t& e) { showError(e); })));

    m_subscriptions.add(state.action.subscribe(
        gui, rx::filter<State::action_t>(
                 [](const State::action_t& a) {
                     return a.type == State::finished && (a.kind == State::kind_check_films ||
                                                          a.kind == State::kind_check_cameras);
                 },
                 rx::first<State::action_t>([this](const State::action_t&) {
                     spinner_stop(m_okButton, {m_closeButton});
                 }))));

    // One verification per kind the run covers.
    const auto kinds = static_cast<std::size_t>(
        std::popcount(static_cast<std::uint32_t>(mask) &
                      (fetcher_mask_films | fetcher_mask_prints | fetcher_mask_cameras)));
    m_subscriptions.add(state.action.subscribe(
        gui, rx::filter<State::action_t>(
                 [](const State::action_t& a) {
                     return a.type == State::finished && a.kind >= State::kind_verify_films &&
                            a.kind <= State::kind_verify_cameras;
                 },
                 rx::nth<State::action_t>(kinds, [this](const State::action_t&) {
                     spinner_stop(m_okButton, {m_closeButton});
                     m_okButton->setEnabled(true);
                 }))));
}

FetcherWidget::~FetcherWidget() {
    m_subscriptions.dispose();
}

void FetcherWidget::showError(const State::error_t& record) {
    const QString title = record.title.empty() ? QString("Stocks Updater Error\n")
                                               : QString::fromStdString(record.title);
    showErrorBox(QString::fromStdString(record.error.message()), title);
    spinner_stop(m_okButton, {m_closeButton});
}

} // namespace morvanta::updater
