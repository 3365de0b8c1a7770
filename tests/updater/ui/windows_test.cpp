// The updater's windows fed with records by hand: when " OK " is enabled, which errors are shown,
// what the progress view's sections say, and the spinner and error box geometry.
#include "tests/updater/ui/ui_fixture.h"
#include "updater/ui/fetcher_widget.h"
#include "updater/ui/progress_widget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStyle>

#include <thread>

namespace {

using morvanta::test::application;
using morvanta::test::State;
using morvanta::test::turnEventLoop;
using morvanta::test::waitFor;
using morvanta::updater::FetcherWidget;
using morvanta::updater::ProgressWidget;

// The window with its error box replaced by a record of what it would show.
class RecordingWindow : public FetcherWidget {
public:
    // Takes the mask as a plain number so the case tables can be written in digits. The window
    // works on the caller's `state`, so the tests declare the state first and it is destroyed
    // last.
    RecordingWindow(std::uint32_t mask, State& state)
        : FetcherWidget("container", "Licence", static_cast<morvanta::fetcher_mask_mode>(mask),
                        state, [] {}) {}
    // Title first, then message: the reverse of the parameter order of `showErrorBox`.
    std::vector<std::pair<QString, QString>> boxes;

protected:
    // Returns at once instead of waiting for a user, so a burst of errors runs through without
    // anyone closing a box.
    void showErrorBox(const QString& message, const QString& title) override {
        boxes.emplace_back(title, message);
    }
};

// For a check, `value` is the number of profiles found, which the progress view prints as its
// status; kinds that need no number leave it 0.
State::action_t finished(std::int32_t kind, std::uint64_t value = 0) {
    return {State::finished, kind, value};
}

// A verification that failed has ended too, and a kind stopped at its check has none to wait
// for: OK comes once every kind the mask asks for has ended, however.
TEST(FetcherWidget, OkIsEnabledOnceEveryKindTheMaskAsksForHasEnded) {
    // Qt widgets need an application object before the first of them is built. The fixture creates
    // it on the first call and the later tests share it.
    application();
    struct Case {
        std::uint32_t mask;
        std::vector<State::action_t> endings;
    };
    // Mask 1 asks for films, 3 for films and prints, 7 for cameras too. Each row lists one ending
    // per kind asked for, so only the last ending of a row may enable OK. In the second row the
    // films end at their failed check, with no verification to follow.
    const Case cases[] = {
        {1, {{State::failed, State::kind_verify_films, 0}}},
        {3, {finished(State::kind_verify_prints, 4), {State::failed, State::kind_check_films, 0}}},
        {7,
         {finished(State::kind_verify_cameras, 4),
          {State::failed, State::kind_verify_films, 0},
          finished(State::kind_verify_prints, 4)}},
    };
    for (const Case& c : cases) {
        State state({});
        RecordingWindow window(c.mask, state);
        EXPECT_FALSE(window.okButton()->isEnabled());
        EXPECT_FALSE(window.closeButton()->isEnabled());
        // A check that found its list, and the same kind ending twice, end nothing more.
        state.action.on_next(finished(State::kind_check_prints, 3));
        for (std::size_t i = 0; i < c.endings.size(); ++i) {
            // Records sent from another thread reach the window only when the event loop turns.
            // Without this pause the checks below would pass merely because nothing had been
            // delivered yet.
            turnEventLoop(20);
            EXPECT_FALSE(window.okButton()->isEnabled()) << "mask " << c.mask << " after " << i;
            EXPECT_TRUE(window.summary()->isHidden());
            // Emitted from another thread, as the worker does.
            std::thread([&] { state.action.on_next(c.endings[i]); }).join();
            if (i == 0) {
                // Sends the first ending twice to show that kinds are tracked, not records
                // counted. With mask 3 a plain counter would stand at 2 after this and enable OK,
                // and the check at the start of the next round would fail.
                std::thread([&] { state.action.on_next(c.endings[0]); }).join();
            }
        }
        EXPECT_TRUE(waitFor([&] { return window.okButton()->isEnabled(); })) << c.mask;
        // The fades end with Close enabled and the spinner hidden.
        EXPECT_TRUE(waitFor([&] { return window.closeButton()->isEnabled(); })) << c.mask;
        EXPECT_EQ(window.spinner()->movieState(), QMovie::NotRunning);
        EXPECT_FALSE(window.summary()->isHidden());
    }
}

// Every error of a burst is shown, each once and in order, as its caption and a short cause
// with no address query; the summary at the end names what was not updated.
TEST(FetcherWidget, EveryErrorIsToldOnceByItsProfileAndTheSummaryNamesThem) {
    application();
    State state({});
    RecordingWindow window(1, state);
    // Leaves the record's title empty, so the box title has to be taken from the text: "Film One:
    // the service answered HTTP 404" splits at the first colon and space into title and cause.
    const auto error = [](morvanta::ErrorCode code, const char* text) {
        return State::error_t{"", morvanta::Error(morvanta::make_error_code(code), text)};
    };
    std::thread([&] {
        state.error.on_next(
            error(morvanta::ErrorCode::transfer_failed, "Film One: the service answered HTTP 404"));
        state.error.on_next(error(morvanta::ErrorCode::failed,
                                  "Film Two: refused download address "
                                  "http://192.0.2.2/f.mlut?cuid=abc&signature=xyz (only https)"));
        // The part before this colon is a general prefix, not a profile's caption, so the box
        // falls back to the title "Stocks Updater Error".
        state.error.on_next(error(morvanta::ErrorCode::failed, "Morvanta error: Null pointer"));
        // A record with a title of its own keeps it, and its text is shown whole.
        state.error.on_next(
            {"Sign-in",
             morvanta::Error(morvanta::make_error_code(morvanta::ErrorCode::failed), "refused")});
    }).join();
    ASSERT_TRUE(waitFor([&] { return window.boxes.size() == 4; }))
        << window.boxes.size() << " boxes";
    const std::vector<std::pair<QString, QString>> told = {
        {"Film One", "the service answered HTTP 404"},
        {"Film Two", "refused download address http://192.0.2.2/f.mlut (only https)"},
        {"Stocks Updater Error", "Null pointer"},
        {"Sign-in", "refused"},
    };
    EXPECT_EQ(window.boxes, told);
    // Turns the loop once more after the fourth box, so that a repeated box arriving late would be
    // noticed.
    turnEventLoop(50);
    EXPECT_EQ(window.boxes.size(), 4u);
    // After the boxes the spinner stops and Close becomes usable; OK waits for the run's end.
    EXPECT_TRUE(waitFor([&] { return window.closeButton()->isEnabled(); }));
    EXPECT_FALSE(window.okButton()->isEnabled());

    // The one profile record of this test, and the source of the "1 profile(s) updated" in the
    // summary.
    state.films_profile.on_next({1, "film-3", "Film Three"});
    // Films are all that mask 1 asks for, so this failure ends the run and brings up the summary.
    state.action.on_next({State::failed, State::kind_verify_films, 0});
    ASSERT_TRUE(waitFor([&] { return !window.summary()->isHidden(); }));
    // The names follow the order of the errors. The one without a caption is listed by its cause,
    // "Null pointer", since its general box title would not say what went wrong.
    EXPECT_EQ(window.summary()->text(),
              "1 profile(s) updated. Not updated (your profiles are kept): Film One; Film Two; "
              "Null pointer; Sign-in.");
}

TEST(FetcherWidget, TheFirstFinishedCheckStopsTheSpinnerWithoutEnablingOk) {
    application();
    State state({});
    RecordingWindow window(3, state);
    EXPECT_EQ(window.spinner()->movieState(), QMovie::Running);
    // The prints check ends with nothing found, and the spinner is expected to go on while the
    // films are still being checked.
    state.action.on_next(finished(State::kind_check_prints, 0));
    turnEventLoop(50);
    EXPECT_EQ(window.spinner()->movieState(), QMovie::Running);
    state.action.on_next(finished(State::kind_check_films, 2));
    EXPECT_TRUE(waitFor([&] { return window.closeButton()->isEnabled(); }));
    EXPECT_EQ(window.spinner()->movieState(), QMovie::NotRunning);
    // The checks are over but no verification has ended, so Close may be used while OK has to
    // wait.
    EXPECT_FALSE(window.okButton()->isEnabled());
}

QString text(const QLabel* label) {
    return label->text();
}

TEST(ProgressWidget, SectionsArePlacedByTheMaskInFixedRows) {
    application();
    struct Case {
        std::uint32_t mask;
        bool films, cameras, prints;
    };
    // The sections keep rows 0, 2 and 4 whatever the mask: with mask 3 the prints stay in row 4
    // and row 2 is left empty, rather than the prints moving up.
    for (const Case& c :
         {Case{7, true, true, true}, Case{3, true, false, true}, Case{1, true, false, false}}) {
        State state({});
        ProgressWidget view("c", "l", static_cast<morvanta::fetcher_mask_mode>(c.mask), state);
        QGridLayout* grid = view.contentGrid();
        EXPECT_EQ(grid->itemAtPosition(0, 0) != nullptr, c.films) << c.mask;
        EXPECT_EQ(grid->itemAtPosition(2, 0) != nullptr, c.cameras) << c.mask;
        EXPECT_EQ(grid->itemAtPosition(4, 0) != nullptr, c.prints) << c.mask;
        EXPECT_EQ(text(view.films().title), "New Films:");
        EXPECT_EQ(text(view.films().status), "checking status");
        EXPECT_EQ(text(view.films().caption), "n/a");
        // A QProgressBar that was never given a value reports -1, so this tells an untouched bar
        // from one standing at 0.
        EXPECT_EQ(view.films().bar->value(), -1);
    }
}

TEST(ProgressWidget, RecordsChangeTheLabelsAndBarsOfTheirSection) {
    application();
    State state({});
    ProgressWidget view("c", "l", static_cast<morvanta::fetcher_mask_mode>(3), state);
    // Lets the event loop deliver the records sent so far; the labels and bars are read only after
    // it.
    const auto settle = [] { turnEventLoop(30); };

    // A check that found something puts its count in the status and leaves the caption alone; one
    // that found 0, as the prints below, also sets the caption to "Up to date".
    state.action.on_next(finished(State::kind_check_films, 12));
    settle();
    EXPECT_EQ(text(view.films().status), "12");
    EXPECT_EQ(text(view.films().caption), "n/a");
    state.action.on_next(finished(State::kind_check_prints, 0));
    settle();
    EXPECT_EQ(text(view.prints().status), "0");
    EXPECT_EQ(text(view.prints().caption), "Up to date");

    state.films_profile.on_next({0, "id", "Film A"});
    state.films_progress.on_next({40});
    // 150 lies outside the bar's range of 0 to 100 and is dropped, not clamped: the bar stays at
    // 40 instead of jumping to 100.
    state.films_progress.on_next({150});
    settle();
    EXPECT_EQ(text(view.films().caption), "Film A");
    EXPECT_EQ(view.films().bar->value(), 40);
    state.films_progress.on_next({100});
    state.action.on_next(finished(State::kind_fetch_films));
    // The request for the verification starts a new phase on the same lines: the title changes,
    // the status goes from 12 back to 0, and the bar may fall from 100 to 5.
    state.action.on_next({State::request, State::kind_verify_films, 0});
    state.films_progress.on_next({5});
    settle();
    EXPECT_EQ(view.films().bar->value(), 5);
    EXPECT_EQ(text(view.films().title), "Verify Films:");
    EXPECT_EQ(text(view.films().status), "0");

    // A failed record changes nothing; the bundle request empties the films lines.
    state.action.on_next({State::failed, State::kind_check_prints, 0});
    state.action.on_next({State::request, State::kind_bundle, 0});
    // The bundle has no bar of its own and uses the one of the films, which again may go back,
    // from 100 to 7.
    state.bundle_progress.on_next({100});
    state.bundle_progress.on_next({7});
    settle();
    EXPECT_EQ(text(view.prints().status), "0");
    EXPECT_EQ(text(view.films().title), "");
    EXPECT_EQ(text(view.films().status), "");
    EXPECT_EQ(text(view.films().caption), "downloading profiles bundle");
    EXPECT_EQ(view.films().bar->value(), 7);

    // The hidden camera section has no subscription for its profile records.
    state.cameras_profile.on_next({0, "cam", "Camera"});
    // Action records still reach the labels of a section that the mask leaves out, so the caption
    // changes although nobody sees it.
    state.action.on_next(finished(State::kind_check_cameras, 0));
    settle();
    EXPECT_EQ(text(view.cameras().caption), "Up to date");
    // The view is never shown, so `isVisible` would be false for any label. `isVisibleTo` asks
    // whether the caption would appear if the view were shown, which is what the mask decides.
    EXPECT_FALSE(view.cameras().caption->isVisibleTo(&view));
}

TEST(WindowBase, TheSpinnerAndTheErrorBoxKeepTheirSizes) {
    application();
    morvanta::updater::Spinner spinner("spinner.gif", QSize(207, 30));
    EXPECT_EQ(spinner.size(), QSize(207, 30));
    // The animation is scaled to a square of the widget's height, not stretched over its width of
    // 207.
    EXPECT_EQ(spinner.movie()->scaledSize(), QSize(30, 30));
    EXPECT_EQ(spinner.contentsMargins().left(), 118);
    // False when the image could not be found or decoded, which the sizes above would not reveal.
    EXPECT_TRUE(spinner.movie()->isValid());

    // The box is as tall as its text: a long cause is read whole, never clipped.
    morvanta::updater::AlertBox small;
    small.setText("Film One");
    small.setInformativeText("the service answered HTTP 404");
    small.show();
    morvanta::updater::AlertBox tall;
    tall.setText("Film Two");
    // Thirty repeats make over a thousand characters, far more than fits on one line of the box,
    // so the text has to wrap and the box has to grow.
    tall.setInformativeText(QString("a cause that takes many lines to say. ").repeated(30));
    tall.show();
    // The final size is settled as the shown boxes handle their events, so the heights are read
    // only after the loop has turned.
    turnEventLoop(50);
    EXPECT_GE(small.width(), 500);
    EXPECT_GE(tall.width(), 500);
    EXPECT_GT(tall.height(), small.height() + 100) << small.height() << " " << tall.height();
    // A box lower than its size hint would cut off part of its text.
    EXPECT_GE(tall.height(), tall.sizeHint().height());
}

TEST(Application, TheSheetFollowsThePixelRatioAndTheIconLoads) {
    struct Case {
        qreal ratio;
        const char* main;
        const char* supplement;
    };
    // The two sheets change at different ratios: the supplement is already the @2x one at 1.5,
    // while the main sheet is still the plain one at 2.0 and changes by 2.5. Both functions are
    // static and take the ratio as an argument, so no screen of that density is needed.
    for (const Case& c : {Case{1.0, ":/css/stylesheet.qss", ":/assets/stylesheet.qss"},
                          Case{1.5, ":/css/stylesheet.qss", ":/assets/stylesheet@2x.qss"},
                          Case{2.0, ":/css/stylesheet.qss", ":/assets/stylesheet@2x.qss"},
                          Case{2.5, ":/css/stylesheet@2x.qss", ":/assets/stylesheet@2x.qss"}}) {
        EXPECT_EQ(morvanta::updater::Application::mainSheetPath(c.ratio), c.main) << c.ratio;
        EXPECT_EQ(morvanta::updater::Application::supplementarySheetPath(c.ratio), c.supplement)
            << c.ratio;
    }
    auto& app = application();
    // A rule from the sheet's text shows that it was really loaded and applied; a resource path
    // that led nowhere would leave it out.
    EXPECT_TRUE(app.styleSheet().contains("QProgressBar::chunk"));
    EXPECT_FALSE(app.windowIcon().isNull());
    EXPECT_EQ(QApplication::applicationDisplayName(), "Morvanta Profiles: Test");
    const QPalette dark = morvanta::updater::Application::darkPalette();
    // Button text is light in the active window and dark in an inactive one, so the two colour
    // groups have to be set separately.
    EXPECT_EQ(dark.color(QPalette::Active, QPalette::ButtonText), QColor(227, 227, 227));
    EXPECT_EQ(dark.color(QPalette::Inactive, QPalette::ButtonText), QColor(53, 53, 53));
}

} // namespace
