/*
 * Mirrors the fetcher state's records in three sections of labels and bars. The constructor builds
 * all three, lays out those in the mask and hides the rest, then subscribes: progress records move
 * a section's bar, profile records set its caption, and action records go through onAction, which
 * rewrites titles and status lines as the run moves from check to fetch to verification. Data
 * flows one way, from the state to the widgets.
 */
#include "updater/ui/progress_widget.h"

namespace morvanta::updater {

namespace {

using State = platform::fetcher::state;

// The initialisers follow the order of Section's fields. Labels and bar belong to the owner from
// here on, but the grid has no parent until it is added to the content grid, so a section left out
// of the layout must delete it.
ProgressWidget::Section makeSection(QWidget* owner, const char* title, int topMargin) {
    ProgressWidget::Section s{new QLabel(title, owner),
                              new QLabel("checking status", owner),
                              new QLabel("Progress:", owner),
                              new QLabel("n/a", owner),
                              new ProgressBar(),
                              new QGridLayout()};
    s.bar->setParent(owner);
    s.grid->setColumnMinimumWidth(0, 90);
    s.grid->setColumnMinimumWidth(1, 400);
    s.grid->setColumnStretch(1, 2);
    s.grid->setContentsMargins(0, topMargin, 0, 0);
    return s;
}

// A section's bar starts again from empty when a new phase begins on a full bar.
void setSectionProgress(QProgressBar* bar, std::uint64_t percent) {
    // A full bar at 100 that gets 5 is emptied first, while one at 60 that gets 40 is just set
    // back. After the reset the value lies below the minimum, so the test does not hold again
    // until the bar is full.
    if (bar->value() >= bar->maximum()) {
        bar->reset();
    }
    // QProgressBar ignores a value outside its range, so a percentage above 100 would leave the
    // bar as it was.
    bar->setValue(static_cast<int>(percent));
}

} // namespace

ProgressBar::ProgressBar()
    : QProgressBar(nullptr) {
    setRange(0, 100);
    // Leaves the bar without a value, rather than at 0, until the first progress record.
    reset();
}

ProgressWidget::ProgressWidget(std::string containerId, std::string licenceName,
                               fetcher_mask_mode mask, State& state, QWidget* parent)
    : WidgetLayer(std::move(containerId), std::move(licenceName), parent)
    , m_mask(mask)
    , m_films(makeSection(this, "New Films:", 0))
    , m_cameras(makeSection(this, "New Cameras:", 10))
    , m_prints(makeSection(this, "New Print Media:", 10)) {
    struct Place {
        std::uint32_t bit;
        Section* section;
        int row;
    };
    // Each section takes two rows, the grid and the bar below it: cameras use rows 2 and 3, print
    // media 4 and 5. The rows of a kind outside the mask stay empty.
    const Place places[] = {{fetcher_mask_films, &m_films, 0},
                            {fetcher_mask_cameras, &m_cameras, 2},
                            {fetcher_mask_prints, &m_prints, 4}};
    for (const Place& place : places) {
        Section& s = *place.section;
        if (!(m_mask & place.bit)) {
            // Built and kept up to date, never shown.
            for (QWidget* widget :
                 {static_cast<QWidget*>(s.title), static_cast<QWidget*>(s.status),
                  static_cast<QWidget*>(s.progress), static_cast<QWidget*>(s.caption),
                  static_cast<QWidget*>(s.bar)}) {
                // The widgets must exist even when hidden, because onAction and the bundle's
                // progress write to them without looking at the mask. The explicit hide keeps them
                // from appearing together with their parent.
                widget->hide();
            }
            // This grid was never added to a layout, so nothing else would delete it. The null is
            // visible through films(), cameras() and prints(), whose callers must expect it for a
            // kind outside the mask.
            delete s.grid;
            s.grid = nullptr;
            continue;
        }
        s.grid->addWidget(s.title, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
        s.grid->addWidget(s.status, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
        s.grid->addWidget(s.progress, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
        s.grid->addWidget(s.caption, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
        m_contentGrid->addLayout(s.grid, place.row, 0);
        m_contentGrid->addWidget(s.bar, place.row + 1, 0);
    }

    const rx::Delivery gui = rx::Delivery::on(this);
    // The bundle has no section of its own and borrows the films bar, whatever the mask says.
    m_subscriptions.add(state.bundle_progress.subscribe(gui, [this](const State::progress_t& p) {
        m_films.bar->setValue(static_cast<int>(p.value));
    }));
    struct Follow {
        std::uint32_t bit;
        rx::PublishSubject<State::progress_t>* progress;
        rx::PublishSubject<State::profile_info_t>* profile;
        Section* section;
    };
    const Follow follows[] = {
        {fetcher_mask_films, &state.films_progress, &state.films_profile, &m_films},
        {fetcher_mask_prints, &state.prints_progress, &state.prints_profile, &m_prints},
        {fetcher_mask_cameras, &state.cameras_progress, &state.cameras_profile, &m_cameras}};
    for (const Follow& follow : follows) {
        if (!(m_mask & follow.bit)) {
            continue;
        }
        // The callbacks keep this pointer to a member, which stays valid because the destructor
        // disposes of the subscriptions before the sections go.
        Section* section = follow.section;
        m_subscriptions.add(follow.progress->subscribe(gui, [section](const State::progress_t& p) {
            setSectionProgress(section->bar, p.value);
        }));
        m_subscriptions.add(
            follow.profile->subscribe(gui, [section](const State::profile_info_t& p) {
                section->caption->setText(QString::fromStdString(p.caption));
            }));
    }
    m_subscriptions.add(
        state.action.subscribe(gui, [this](const State::action_t& a) { onAction(a); }));
}

ProgressWidget::~ProgressWidget() {
    m_subscriptions.dispose();
}

// Acts on requests and finished records alone; any other type, a failure among them, leaves the
// sections as they are.
void ProgressWidget::onAction(const State::action_t& record) {
    const QString count = QString::number(record.value);
    if (record.type == State::request) {
        switch (record.kind) {
        case State::kind_verify_films:
            m_films.title->setText("Verify Films:");
            m_films.status->setText(count);
            break;
        case State::kind_verify_prints:
            m_prints.title->setText("Verify Print Media:");
            m_prints.status->setText(count);
            break;
        case State::kind_verify_cameras:
            m_cameras.title->setText("Verify Cameras:");
            m_cameras.status->setText(count);
            break;
        case State::kind_bundle:
            // The films section now speaks for the bundle. Its title stays blank until a request
            // to verify films sets it again.
            m_films.title->setText("");
            m_films.status->setText("");
            m_films.caption->setText("downloading profiles bundle");
            break;
        default:
            break;
        }
        return;
    }
    if (record.type != State::finished) {
        return;
    }
    const auto checked = [&](Section& s) {
        // A check that found 0 shows "Up to date" beside the count; with 3 the status becomes "3"
        // and the caption is left to the profile records.
        if (record.value == 0) {
            s.caption->setText("Up to date");
        }
        s.status->setText(count);
    };
    switch (record.kind) {
    case State::kind_check_films:
        checked(m_films);
        break;
    case State::kind_check_prints:
        checked(m_prints);
        break;
    case State::kind_check_cameras:
        checked(m_cameras);
        break;
    case State::kind_fetch_films:
        m_films.status->setText("Update Complete");
        break;
    case State::kind_fetch_prints:
        m_prints.status->setText("Update Complete");
        break;
    case State::kind_fetch_cameras:
        m_cameras.status->setText("Update Complete");
        break;
    // A finished verification ends up here, so its title and count stay on display.
    default:
        break;
    }
}

} // namespace morvanta::updater
