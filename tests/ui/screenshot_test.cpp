// Renders the widget kit and the image view with the editor's style sheet into PNG files in the
// build folder (screenshots/), for a person to look at.
#include "app/style_sheet.h"
#include "still_renderer.h"
#include "test_application.h"
#include "ui/combo_box.h"
#include "ui/editor_image_view.h"
#include "ui/editor_toolbar.h"
#include "ui/histogram_widget.h"
#include "ui/icon_button.h"
#include "ui/inspector_panel.h"
#include "ui/named_combo_box.h"
#include "ui/slider_text_input.h"
#include "ui/waveform_widget.h"

#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Creates the folder on each call, which costs nothing once it exists. QImage::save() does not
// create missing directories, so the first picture of a fresh build would fail without it.
QString screenshotPath(const char* name) {
    QDir().mkpath(MORVANTA_SCREENSHOT_DIR);
    return QString(MORVANTA_SCREENSHOT_DIR) + "/" + name;
}

// Each test in this file calls this first. Qt's font database needs an application object, so
// testApplication() runs before the fonts are added, and both come before a widget is built or
// measured.
void prepare() {
    testApplication();
    for (const char* face : {"Regular", "Bold", "Medium", "Light"}) {
        QFontDatabase::addApplicationFont(QString(":/fonts/Roboto-%1.ttf").arg(face));
    }
    loadStyleSheet();
}

// Returns a row that belongs to the given parent, so callers hand it to a layout and do not delete
// it. Each id also becomes the tooltip.
QWidget* iconRow(const char* styleClass, const QStringList& ids, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const QString& id : ids) {
        auto* button = new IconButton(styleClass, id, row);
        button->setToolTip(id);
        layout->addWidget(button);
    }
    // Takes up the leftover width, which keeps the buttons packed at the left instead of spread
    // over the row.
    layout->addStretch();
    return row;
}

TEST(Screenshots, WidgetKit) {
    prepare();
    QMainWindow window;
    window.setStyleSheet(sharedStyleSheet());
    auto* body = new QWidget;
    // Set before the window is shown: style sheet selectors on properties are matched when a
    // widget is polished, and a later change would need a repolish.
    body->setProperty("utilityToolBody", true);
    body->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // The rows cover three positions of a value: Exposure at 1.25 is above its default and zero of
    // 0, Grain amount sits exactly on its default of 30, and Total impact at 45 lies below a
    // default and zero that are both 100.
    const struct {
        const char* name;
        float min, max, def, zero, value;
    } sliders[] = {{"Exposure", -3, 3, 0, 0, 1.25f},
                   {"Grain amount", 0, 100, 30, 0, 30},
                   {"Total impact", 0, 100, 100, 100, 45}};
    for (const auto& s : sliders) {
        auto* input = new SliderTextInput(s.name, body);
        input->setRange(s.min, s.max, s.def, s.zero);
        input->setValue(s.value);
        column->addWidget(input);
    }
    auto* named = new NamedComboBox("Scope", body);
    named->comboBox()->addItems({"Histogram", "Waveform", "Parade"});
    column->addWidget(named);

    const QStringList big = {"clippingButton",     "helpButton",      "histogramButton",
                             "lastSettingsButton", "panelLeftButton", "panelRightButton",
                             "previewButton",      "redoButton",      "resetAllButton",
                             "settingsButton",     "undoButton",      "zoomButton"};
    const QStringList small = {"addButton",    "closeButton",  "cropButton",   "crosshairButton",
                               "deleteButton", "exportButton", "importButton", "likeButton",
                               "lockButton",   "resetButton",  "rotateButton"};
    // The large row is also styled as a toolbar panel, with its own background, while the small
    // row below stays plain.
    auto* toolbar = iconRow("iconButton44", big, body);
    toolbar->setProperty("class", "toolbarPanel");
    toolbar->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(toolbar);
    column->addWidget(iconRow("iconButton22", small, body));

    // Checked, disabled and update-hint variants.
    auto* variants = new QWidget(body);
    auto* variantRow = new QHBoxLayout(variants);
    variantRow->setContentsMargins(0, 0, 0, 0);
    for (const char* id : {"clippingButton", "histogramButton", "previewButton", "zoomButton"}) {
        auto* checked = new IconButton("iconButton44", id, variants);
        // Must precede setChecked(), which Qt ignores on a button that is not checkable.
        checked->setCheckable(true);
        checked->setChecked(true);
        variantRow->addWidget(checked);
    }
    auto* disabled = new IconButton("iconButton44", "undoButton", variants);
    disabled->setEnabled(false);
    variantRow->addWidget(disabled);
    auto* update = new IconButton("iconButton44", "settingsButton", variants);
    // A dynamic property rather than a button state, so it has to be in place before the first
    // show for the sheet to pick it up.
    update->setProperty("updateAvailable", true);
    variantRow->addWidget(update);
    for (const char* id : {"likeButton", "lockButton", "cropButton", "crosshairButton"}) {
        auto* checked = new IconButton("iconButton22", id, variants);
        checked->setCheckable(true);
        checked->setChecked(true);
        variantRow->addWidget(checked);
    }
    variantRow->addStretch();
    column->addWidget(variants);

    // Made without a parent. addLayout() below gives it to the column, and the buttons already
    // belong to the body.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton("Cancel", body));
    auto* apply = new QPushButton("Apply", body);
    apply->setProperty("class", "blue");
    buttons->addWidget(apply);
    column->addLayout(buttons);

    // The window takes ownership of the body, which had no parent until now, so the whole tree is
    // deleted with the window on the stack.
    window.setCentralWidget(body);
    window.resize(640, 460);
    window.show();
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath("widget_kit.png")));
    // The panel body carries its own colour, not the window's.
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(42, 42, 42));
}

// Gives the view its renderer and UI state from plain fields. The renderer is null until the test
// sets it, and probes are dropped.
struct StillHost : EditorViewHost {
    StillRenderer* renderer = nullptr;
    UIState ui;
    EditorViewRenderer* currentRenderer() override { return renderer; }
    UIState uiState() const override { return ui; }
    // Writes into the same state that uiState() returns, so a mode published by the view is the
    // one it reads back.
    void publishZoomMode(int mode) override { ui.editor.zoomMode = mode; }
    void publishProbe(const ViewProbe&) override {}
};

TEST(Screenshots, EditorImageView) {
    prepare();
    StillRenderer renderer;
    renderer.image = QImage(600, 400, QImage::Format_RGB32);
    QPainter painter(&renderer.image);
    QLinearGradient ramp(0, 0, 600, 0);
    ramp.setColorAt(0, QColor(20, 30, 60));
    ramp.setColorAt(1, QColor(240, 200, 120));
    painter.fillRect(renderer.image.rect(), ramp);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawEllipse(QPoint(300, 200), 120, 120);
    // Ended by hand because the painter would otherwise stay active on the image until the test
    // returns, while the view is already reading it.
    painter.end();
    // Declared before the window, so it is destroyed after the view that was given its address.
    // The same holds for the renderer above.
    StillHost host;
    host.renderer = &renderer;

    QMainWindow window;
    window.setStyleSheet(sharedStyleSheet());
    auto* view = new EditorImageView(&host);
    window.setCentralWidget(view);
    window.resize(500, 500);
    window.show();
    // StillRenderer answers render requests with nothing, so the test itself reports the source
    // and the finished full frame, in the order a render would complete.
    view->handleWorkingSourceReady();
    view->handleFullFrameSource();
    view->handleFullFrameRendered();
    // No event loop runs here, so events already queued for the view are delivered now, ahead of
    // the grab.
    QCoreApplication::sendPostedEvents(view);
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath("editor_image_view.png")));
    // Fitted: letterboxed above and below on the workspace colour, the image in the middle.
    EXPECT_EQ(shot.pixelColor(250, 5), QColor(28, 28, 28));
    EXPECT_NE(shot.pixelColor(250, 250), QColor(28, 28, 28));
}

// Accepts whatever the toolbar asks and does nothing, since the test looks at the drawing alone.
struct SilentToolbarHost : ToolbarHost {
    void bindControl(QAbstractButton*, const std::string&) override {}
    void execute(const std::string&) override {}
    void publishPreview(bool) override {}
    void publishZoomMode(int) override {}
};

TEST(Screenshots, Toolbar) {
    prepare();
    SilentToolbarHost host;
    QMainWindow window;
    window.setStyleSheet(sharedStyleSheet());
    auto* toolbar = new EditorToolbar(&host);
    UIState state;
    // One panel is switched on and an update is announced before the first show, so the picture
    // holds those states beside the ordinary buttons.
    state.editor.panels.histogram = true;
    toolbar->mirrorUiState(state);
    toolbar->handleUpdateStateChanged(true);
    window.setCentralWidget(toolbar);
    window.resize(1000, 60);
    window.show();
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath("toolbar.png")));
    // Two pixels from the left edge and halfway down the 60-pixel bar, to read the bar's
    // background rather than an icon.
    EXPECT_EQ(shot.pixelColor(2, 30), QColor(55, 55, 55));
}

// A ramp with a colour cast: every scope shows a recognisable shape.
cv::Mat scopeImage() {
    // Rows come first: 200 high and 400 wide, with four float channels in the order red, green,
    // blue, alpha.
    cv::Mat image(200, 400, CV_32FC4);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            // Dividing by 399 makes the last column exactly 1, so red runs over the full range
            // from 0 to 1.
            const float t = static_cast<float>(x) / (image.cols - 1);
            // The wave stays within 0.1 to 0.9, hence green within 0.08 to 0.72. The y term shifts
            // the phase by up to 1.99 radians down the image, so a column holds a spread of greens
            // instead of one value.
            const float wave = 0.5f + 0.4f * std::sin(t * 6.28f + y * 0.01f);
            image.at<cv::Vec4f>(y, x) = {t, wave * 0.8f, 1.0f - t * 0.7f, 1.0f};
        }
    }
    return image;
}

TEST(Screenshots, Scopes) {
    prepare();
    const cv::Mat image = scopeImage();
    // Four columns of 256 bins: 0 to 2 count red, green and blue, and 3 counts luma.
    morvanta::Histogram histogram(4, 256);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const auto p = image.at<cv::Vec4f>(y, x);
            for (int c = 0; c < 3; ++c) {
                // Adding 0.5 before the cut to int rounds to the nearest bin: 0.5 gives 128.0 and
                // bin 128, while 1.0 gives 255.5 and bin 255. The clamp keeps the index inside the
                // column for values outside 0 to 1.
                histogram.columns[c][std::clamp(int(p[c] * 255.0f + 0.5f), 0, 255)] += 1;
            }
            // Rec. 709 weights, which add up to 1, so luma keeps the range of the channels.
            const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
            histogram.columns[3][std::clamp(int(luma * 255.0f + 0.5f), 0, 255)] += 1;
        }
    }
    QWidget window;
    window.setStyleSheet(sharedStyleSheet());
    auto* row = new QHBoxLayout(&window);
    auto* histogramWidget = new HistogramWidget(&window);
    histogramWidget->setHistogram(histogram);
    auto* waveform = new WaveformWidget(&window);
    waveform->setImage(InspectorPanel::buildWaveform(image, false));
    auto* parade = new WaveformWidget(&window);
    parade->setImage(InspectorPanel::buildWaveform(image, true));
    // The casts give the braced list a single element type. Without them the mix of widget
    // pointers could not be deduced.
    for (QWidget* scope : {static_cast<QWidget*>(histogramWidget), static_cast<QWidget*>(waveform),
                           static_cast<QWidget*>(parade)}) {
        scope->setFixedSize(300, 160);
        row->addWidget(scope);
    }
    window.show();
    ASSERT_TRUE(window.grab().toImage().save(screenshotPath("scopes.png")));
}

} // namespace
