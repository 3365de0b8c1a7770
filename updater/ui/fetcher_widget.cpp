/*
 * Turns the fetcher state's records into what the user sees and may press. The constructor lays
 * out the window, starts the spinner and then subscribes; from there the records drive everything
 * on the GUI thread. Action records fill the set of ended kinds until kindEnded finds it complete,
 * profile records raise the count of updates, and error records pass through a queue that
 * showError empties box by box. showSummary words the result from that count and the names of the
 * failures.
 */
#include "updater/ui/fetcher_widget.h"

#include "core/rx/operators.h"

#include <QRegularExpression>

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
    , m_summary(new QLabel())
    , m_buttonGrid(new QGridLayout()) {
    m_mainGrid->setContentsMargins(0, 0, 0, 25);
    setLayout(m_mainGrid);
    m_buttonGrid->addWidget(m_closeButton, 0, 0, Qt::AlignLeft);
    m_buttonGrid->addWidget(m_spinner, 0, 1, Qt::AlignRight);
    // Shares its cell with the spinner, so one fades in where the other fades out.
    m_buttonGrid->addWidget(m_okButton, 0, 1, Qt::AlignRight);
    m_spinner->stop();
    m_buttonGrid->setContentsMargins(50, 5, 50, 0);
    m_summary->setWordWrap(true);
    m_summary->setContentsMargins(50, 0, 50, 0);
    m_summary->hide();
    m_mainGrid->addWidget(m_progress, 0, 0);
    m_mainGrid->addWidget(m_summary, 1, 0);
    m_mainGrid->addLayout(m_buttonGrid, 2, 0);
    m_closeButton->setEnabled(false);
    m_okButton->setEnabled(false);

    if (!quit) {
        // The default holds a reference, so the state must outlive this window.
        quit = [&state] { state.quit(); };
    }
    connect(m_closeButton, &QPushButton::released, this, quit);
    connect(m_okButton, &QPushButton::released, this, quit);

    // Started before the subscriptions, because spinner_stop does nothing unless the movie is
    // running.
    spinner_start(m_okButton, {m_closeButton});

    const rx::Delivery gui = rx::Delivery::on(this);
    // Every error, none lost to a burst of them.
    m_subscriptions.add(
        state.error.subscribe(gui, [this](const State::error_t& e) { showError(e); }));

    // The filter comes before first, so that the one record taken is a finished film or camera
    // check. Close becomes usable then, while OK fades in but stays disabled until kindEnded. A
    // print media check does not pass; in a run of that kind alone, kindEnded or an error stops
    // the spinner.
    m_subscriptions.add(state.action.subscribe(
        gui, rx::filter<State::action_t>(
                 [](const State::action_t& a) {
                     return a.type == State::finished && (a.kind == State::kind_check_films ||
                                                          a.kind == State::kind_check_cameras);
                 },
                 rx::first<State::action_t>([this](const State::action_t&) {
                     spinner_stop(m_okButton, {m_closeButton});
                 }))));

    // One bit stands for one kind, so films and cameras together give 2; other bits of the mask
    // are not counted.
    m_kinds = static_cast<std::size_t>(
        std::popcount(static_cast<std::uint32_t>(mask) &
                      (fetcher_mask_films | fetcher_mask_prints | fetcher_mask_cameras)));
    m_subscriptions.add(state.action.subscribe(gui, [this](const State::action_t& a) {
        const bool ended = a.type == State::finished || a.type == State::failed;
        // The range tests need the three kinds of each group to be consecutive, and the offset
        // below needs both groups in the same order: kind_check_films + 1 becomes
        // kind_verify_films + 1.
        if (ended && a.kind >= State::kind_verify_films && a.kind <= State::kind_verify_cameras) {
            kindEnded(a.kind);
        } else if (a.type == State::failed && a.kind >= State::kind_check_films &&
                   a.kind <= State::kind_check_cameras) {
            // A kind stopped at its check has no verification to wait for.
            kindEnded(a.kind - State::kind_check_films + State::kind_verify_films);
        }
    }));
    for (rx::PublishSubject<State::profile_info_t>* profiles :
         {&state.films_profile, &state.prints_profile, &state.cameras_profile}) {
        m_subscriptions.add(profiles->subscribe(gui, [this](const State::profile_info_t& p) {
            // Status 1: the profile's new package and row are stored.
            m_updated += p.status == 1 ? 1 : 0;
        }));
    }
}

void FetcherWidget::kindEnded(std::int32_t verifyKind) {
    // A kind reported twice is not inserted again and returns here. With two kinds the first
    // report leaves the size at 1 and returns, the second goes on, so the lines below run once at
    // most.
    if (!m_ended.insert(verifyKind).second || m_ended.size() != m_kinds) {
        return;
    }
    spinner_stop(m_okButton, {m_closeButton});
    m_okButton->setEnabled(true);
    showSummary();
}

void FetcherWidget::showSummary() {
    // With no update but a failure, the text starts with "0 profile(s) updated." and the names
    // follow.
    QString text = m_updated == 0 && m_failed.empty()
                       ? QString("Every profile is up to date.")
                       : QString("%1 profile(s) updated.").arg(m_updated);
    if (!m_failed.empty()) {
        QStringList names(m_failed.begin(), m_failed.end());
        names.removeDuplicates();
        text += QString(" Not updated (your profiles are kept): %1.").arg(names.join("; "));
    }
    m_summary->setText(text);
    m_summary->show();
}

std::pair<QString, QString> FetcherWidget::told(const std::string& text) {
    QString message = QString::fromStdString(text);
    message.remove(QRegularExpression("^Morvanta error: "));
    // An address keeps its path; its query (cuid, signature) is nobody's business.
    message.replace(QRegularExpression(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)[?#][^\s)]*)"),
                    "\\1");
    // Only the first ": " splits: "Film A: write failed: disk full" gives "Film A" and "write
    // failed: disk full". Without one, or with it at the very start, the caption is empty and the
    // whole text is the cause.
    const qsizetype colon = message.indexOf(": ");
    if (colon <= 0) {
        return {QString(), message};
    }
    return {message.left(colon), message.mid(colon + 2)};
}

FetcherWidget::~FetcherWidget() {
    // The callbacks capture this, so they must end before the members they use.
    m_subscriptions.dispose();
}

void FetcherWidget::showError(const State::error_t& record) {
    m_queued.push_back(record);
    const auto [caption, cause] = told(record.error.message());
    m_failed.push_back(!record.title.empty() ? QString::fromStdString(record.title)
                       : !caption.isEmpty()  ? caption
                                             : cause);
    // An error that arrives after the last kind has ended still gets into the summary. Without the
    // zero test, a run of no kinds would match at 0 == 0.
    if (m_ended.size() == m_kinds && m_kinds != 0) {
        showSummary();
    }
    // One box at a time: what arrives while one is open waits its turn.
    if (m_showing) {
        return;
    }
    // showErrorBox runs an event loop of its own, in which a new error can call this method again.
    // That inner call only queues its record and returns, and the loop below picks it up after the
    // open box is closed.
    m_showing = true;
    while (!m_queued.empty()) {
        const State::error_t next = std::move(m_queued.front());
        m_queued.pop_front();
        auto [title, message] = told(next.error.message());
        if (!next.title.empty()) {
            title = QString::fromStdString(next.title);
        }
        showErrorBox(message, title.isEmpty() ? QString("Stocks Updater Error") : title);
        // The first error also ends the spinner, which makes Close usable while the run goes on;
        // later calls find the movie stopped and return.
        spinner_stop(m_okButton, {m_closeButton});
    }
    m_showing = false;
}

} // namespace morvanta::updater
