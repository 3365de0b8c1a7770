// The widget kit: slider geometry and presses, the slider row's signals, the numeric field's
// steps, the combo popup size and the scroll area's handling of wheel and keys.
#include "app/style_sheet.h"
#include "test_application.h"
#include "ui/combo_box.h"
#include "ui/icon_widget.h"
#include "ui/list_view.h"
#include "ui/scroll_area.h"
#include "ui/slider.h"
#include "ui/slider_text_input.h"
#include "ui/text_edit.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// The timestamp is set by the caller because the gap between two presses decides whether they
// count as a double press. Tests can then choose that gap without waiting.
void press(QWidget* widget, int x, quint64 timestamp) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, 5), widget->mapToGlobal(QPointF(x, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &event);
}

void release(QWidget* widget, int x) {
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(x, 5), widget->mapToGlobal(QPointF(x, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A styled window holding one slider of the given width.
struct SliderWindow {
    // The style sheet is applied before the slider is made and shown, so its geometry is the
    // styled one. The window's size is independent of the slider's width, which lets a test use a
    // very narrow slider.
    explicit SliderWindow(int width) {
        loadStyleSheet();
        window.setStyleSheet(sharedStyleSheet());
        slider = new Slider(&window);
        slider->setGeometry(0, 0, width, 10);
        window.resize(200, 40);
        window.show();
    }
    // `QRect::center()` rounds down for an even size: a handle 10 pixels wide at x 25 ends at 34
    // and gives 29. The added point makes that 30, the true middle.
    QPoint handleCentre() const {
        const auto* handle = slider->findChild<IconWidget*>();
        return handle->geometry().center() + QPoint(1, 1);
    }
    // Has to stay above `window`: members are built in the order they are declared, and a widget
    // cannot be created before the application.
    QApplication& application = testApplication();
    QWidget window;
    Slider* slider = nullptr;
};

// The value range spans 100 pixels, with 5 left over at each end, so value 25 sits at 5 + 25 = 30.
// Presses at 2 and 108 fall in those margins and are held to 0 and 100, while 55 maps to 50.
TEST(Slider, MapsPositionsToValuesOnA110PixelTrack) {
    SliderWindow w(110);
    w.slider->setRange(0, 100, 50, 0);
    w.slider->setValue(25);
    EXPECT_EQ(w.handleCentre().x(), 30);
    const std::pair<int, float> presses[] = {{2, 0.0f}, {108, 100.0f}, {55, 50.0f}};
    quint64 time = 1000;
    for (const auto& [x, value] : presses) {
        SCOPED_TRACE(x);
        // A full second between presses keeps them from being read as a double press, which would
        // set the default of 50 instead of the pressed value.
        press(w.slider, x, time += 1000);
        release(w.slider, x);
        EXPECT_FLOAT_EQ(w.slider->value(), value);
    }
    w.slider->setValue(-5);
    EXPECT_FLOAT_EQ(w.slider->value(), 0.0f);
}

TEST(Slider, MarkersFollowTheDefaultAndTheVisualZero) {
    SliderWindow w(110);
    // The two markers are told apart by their dynamic properties, so renaming either property
    // breaks this lookup.
    QWidget* defaultMarker = nullptr;
    QWidget* offsetLine = nullptr;
    for (QWidget* child : w.slider->findChildren<QWidget*>()) {
        if (child->property("sliderDefaultMarker").toBool()) {
            defaultMarker = child;
        }
        if (child->property("sliderVzOffsetLine").toBool()) {
            offsetLine = child;
        }
    }
    ASSERT_TRUE(defaultMarker && offsetLine);
    // Value, default and visual zero all lie at 50 here, so there is no offset to draw and no
    // separate default to mark.
    w.slider->setRange(0, 100, 50, 50);
    w.slider->setValue(50);
    EXPECT_FALSE(defaultMarker->isVisible());
    EXPECT_EQ(offsetLine->width(), 0);
    w.slider->setRange(0, 100, 80, 20);
    w.slider->setValue(70);
    EXPECT_TRUE(defaultMarker->isVisible());
    // The line runs from the visual zero to the value: 20 lies at x = 25 and 70 at x = 75, which
    // makes it 50 wide. At y 4 with height 2 it is centred in the 10-pixel slider.
    EXPECT_EQ(offsetLine->geometry(), QRect(25, 4, 50, 2));
}

TEST(Slider, WithoutARangeOrATrackNothingDividesByZero) {
    // Once the 10 pixels at the ends are taken off, a width of 10 leaves a track of 0 and a width
    // of 6 leaves -4. In the first row it is the value range that is 0.
    const struct {
        const char* what;
        int width;
        float minimum;
        float maximum;
    } rows[] = {
        {"min equals max", 110, 5, 5}, {"no track", 10, 0, 100}, {"negative track", 6, 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SliderWindow w(row.width);
        w.slider->setRange(row.minimum, row.maximum, row.minimum, row.minimum);
        w.slider->setValue(row.maximum);
        press(w.slider, row.width / 2, 1000);
        EXPECT_FLOAT_EQ(w.slider->value(), row.minimum);
        // Dividing by zero would give an infinite or undefined position, so a loose bound is
        // enough to catch it without fixing where the handle goes.
        EXPECT_LT(std::abs(w.handleCentre().x()), 1000);
    }
}

TEST(SliderTextInput, PressesCloseTogetherResetFartherApartDrag) {
    testApplication();
    // The default is 20 and the second press is at x = 30, which maps to 25. A result of 20
    // therefore means a reset and 25 a drag. Each pair holds the "changed" and "save" flags, and
    // only the reset asks for a save.
    const struct {
        const char* what;
        quint64 gap;
        float after;
        std::vector<std::pair<bool, bool>> emitted;
    } rows[] = {
        {"200 ms: a double press resets", 200, 20.0f, {{true, false}, {true, true}}},
        {"300 ms: a second drag", 300, 25.0f, {{true, false}, {true, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QWidget window;
        auto* input = new SliderTextInput("Amount", &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(input);
        window.resize(300, 60);
        window.show();
        input->setRange(0, 100, 20, 0);
        input->setValue(40);
        auto* slider = input->findChild<Slider*>();
        slider->setFixedWidth(110);
        // Applies the new fixed width at once. Otherwise the slider would keep its old size until
        // events run, and the pressed positions would map to other values.
        layout->activate();
        ASSERT_EQ(slider->width(), 110);
        std::vector<std::pair<bool, bool>> emitted;
        QObject::connect(input, &SliderTextInput::valueAction,
                         [&](bool changed, bool save) { emitted.emplace_back(changed, save); });
        QSignalSpy resets(slider, &Slider::valueChanged);
        press(slider, 80, 5000);
        release(slider, 80);
        press(slider, 30, 5000 + row.gap);
        release(slider, 30);
        EXPECT_FLOAT_EQ(input->value(), row.after);
        EXPECT_EQ(emitted, row.emitted);
        // The slider's own `valueChanged` is emitted for the reset but not for the two drags.
        EXPECT_EQ(resets.count(), row.gap < 300 ? 1 : 0);
    }
}

TEST(SliderTextInput, SetValueShowsWhatWasGivenAndEmitsNothing) {
    testApplication();
    SliderTextInput input("Exposure");
    const auto labels = input.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // Before a range is set the label and the value differ: it reads "0.00" while the value is 50.
    EXPECT_EQ(labels[1]->text(), "0.00");
    EXPECT_FLOAT_EQ(input.value(), 50.0f);
    QSignalSpy actions(&input, &SliderTextInput::valueAction);
    input.setRange(0, 100, 0, 0);
    // The label takes the number as given and the value is held to the range, so 150 reads
    // "150.00" and counts as 100. Code that needs the real setting must read `value()`, not the
    // text.
    input.setValue(150);
    EXPECT_EQ(labels[1]->text(), "150.00");
    EXPECT_FLOAT_EQ(input.value(), 100.0f);
    input.setValue(-3);
    EXPECT_EQ(labels[1]->text(), "-3.00");
    EXPECT_EQ(actions.count(), 0);
}

TEST(SliderTextInput, TextEntryIsClampedAndNonNumbersReadAsZero) {
    testApplication();
    SliderTextInput input("Grain");
    input.setRange(-10, 10, 0, 0);
    auto* field = input.findChild<TextEdit*>();
    QSignalSpy actions(&input, &SliderTextInput::valueAction);
    // The range is -10 to 10, so 40 is held to 10. Each row ends on a different value from the one
    // before, which is why three actions are expected.
    const std::pair<const char*, float> rows[] = {{"7.5", 7.5f}, {"40", 10.0f}, {"abc", 0.0f}};
    for (const auto& [text, value] : rows) {
        SCOPED_TRACE(text);
        field->setText(text);
        // Setting the text does not apply it. The signal stands for the Enter key and makes the
        // row read the field.
        emit field->textEditedByEnterKey();
        EXPECT_FLOAT_EQ(input.value(), value);
    }
    EXPECT_EQ(actions.count(), 3);
    emit field->textEditedByEnterKey(); // same value: nothing new to report
    EXPECT_EQ(actions.count(), 3);
    EXPECT_TRUE(actions.last().at(1).toBool());
}

TEST(TextEdit, ArrowsStepByATenthWithinTheValidator) {
    testApplication();
    // The step is 0.1 and results show two decimals: 0.95 would become 1.05 and stops at 1.00, and
    // 0.05 would become -0.05 and stops at 0.00. Without a validator there is no bound.
    const struct {
        const char* what;
        bool validator;
        const char* text;
        int key;
        const char* expected;
    } rows[] = {
        {"up to the top", true, "0.95", Qt::Key_Up, "1.00"},
        {"down", true, "0.50", Qt::Key_Down, "0.40"},
        {"down to the bottom", true, "0.05", Qt::Key_Down, "0.00"},
        {"no validator: unclamped", false, "5", Qt::Key_Up, "5.10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TextEdit field;
        if (row.validator) {
            field.setValidator(new QDoubleValidator(0.0, 1.0, 2, &field));
        }
        field.setText(row.text);
        release(&field, 1); // a release makes the field editable
        ASSERT_FALSE(field.isReadOnly());
        QSignalSpy arrows(&field, &TextEdit::textEditedByArrowKeys);
        QKeyEvent key(QEvent::KeyPress, row.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &key);
        EXPECT_EQ(field.text().toStdString(), row.expected);
        EXPECT_EQ(arrows.count(), 1);
    }
    // No release is sent to this field, so it is still read-only and the arrow key must leave its
    // text as it was.
    TextEdit readOnly;
    readOnly.setText("0.5");
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(&readOnly, &key);
    EXPECT_EQ(readOnly.text(), "0.5");
}

TEST(ComboBox, PopupFitsItsItems) {
    testApplication();
    ComboBox combo;
    combo.addItems({"Histogram", "Waveform", "Parade"});
    combo.adjustPopupSize();
    auto* list = qobject_cast<ListView*>(combo.view());
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->minimumWidth(), 124);
    // Both expected heights fit 20 pixels a row plus 8: 3 × 20 + 8 = 68 here, and 30 × 20 + 8 =
    // 608 below. A list of 40 items therefore stops growing at the height of 30 rows.
    EXPECT_EQ(list->minimumHeight(), 68);
    // Counting starts at 3 because three items are already there, so the number in each id equals
    // its index and item 39 is the last.
    for (int i = 3; i < 40; ++i) {
        combo.addItem(QString("Film %1").arg(i), QString("film-id-%1").arg(i));
    }
    combo.adjustPopupSize();
    EXPECT_EQ(list->minimumHeight(), 608);
    EXPECT_EQ(comboItemData(&combo, 39), "film-id-39");
    // The first three items were added without data, which reads back as an empty string and not
    // as their text.
    EXPECT_EQ(comboItemData(&combo, 0), "");
}

TEST(ScrollArea, WheelOverAComboIsLeftToTheAreaAndKeysScrollNothing) {
    testApplication();
    ScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* combo = new ComboBox;
    combo->addItems({"a", "b", "c"});
    // The middle item leaves room on both sides, so a wheel step in either direction would be seen
    // as a change of index.
    combo->setCurrentIndex(1);
    layout->addWidget(combo);
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    // With nothing to scroll, the bar would stay at 0 for any key and the check below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &down);
    EXPECT_EQ(bar->value(), 0);

    const QPointF at(10, 10);
    // An angle of -120 is one notch downwards, which a plain `QComboBox` would take as a step to
    // the next item.
    QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Left unaccepted, a real wheel event goes on to the area around the combo.
    QCoreApplication::sendEvent(combo, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(combo->currentIndex(), 1);
}

} // namespace
