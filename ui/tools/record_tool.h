// A tool panel over one part record of the State: its working copy, its sliders bound to the
// record's fields, their ranges and defaults from the default look, and the part's setter. A
// panel names its record, its setter and its sliders; lists and other controls it adds itself.
// GUI thread.
#pragma once

#include "app/edit_manager.h"
#include "ui/slider_text_input.h"
#include "ui/tools/edit_tool.h"

#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

template <class Record>
class RecordTool : public EditTool {
public:
    using Part = const Record& (*)(const morvanta::State&);
    using Setter = void (EditManager::*)(const Record&, bool, bool);

    const Record& record() const { return m_record; }

protected:
    RecordTool(StylingCode styling, const QString& title, const ToolServices& services, Part part,
               Setter setter)
        : EditTool(styling, title, services)
        , m_part(part)
        , m_setter(setter) {}

    // A slider over a Cut or MappedValue field (`field` is a member pointer or a function of the
    // record): the default record's min and max are its range, its value the default.
    template <class Field>
    SliderTextInput* addSlider(const QString& label, Field field, float visualZero) {
        return bind(
            label, [field](Record& r) -> float& { return std::invoke(field, r).value; },
            [field](Record& r) {
                const auto& values = std::invoke(field, r);
                return Range{values.min, values.max, values.value};
            },
            visualZero);
    }

    // A slider over a plain float with a fixed range; the default record's value is the default.
    template <class Field>
    SliderTextInput* addSlider(const QString& label, Field field, float minimum, float maximum,
                               float visualZero) {
        return bind(
            label, [field](Record& r) -> float& { return std::invoke(field, r); },
            [field, minimum, maximum](Record& r) {
                return Range{minimum, maximum, std::invoke(field, r)};
            },
            visualZero);
    }

    const Record& defaultRecord(const morvanta::State& defaults) const { return m_part(defaults); }

    void initControls() override {
        const morvanta::State defaults = services().defaultState();
        Record record = m_part(defaults);
        for (Slider& slider : m_sliders) {
            slider.range = slider.rangeOf(record);
            slider.input->setRange(slider.range.minimum, slider.range.maximum,
                                   slider.range.defaultValue, slider.visualZero);
            // The range puts the slider on the default; its text follows only a value.
            slider.input->setValue(slider.range.defaultValue);
        }
        if constexpr (kHasSwitch) {
            showEnabled(record.enabled);
        }
    }

    void takeRecord(const morvanta::State& state) override { m_record = m_part(state); }

    // A stored value outside a slider's range shows at the range's end; the working copy keeps
    // what was stored until the user changes something.
    void showRecord() override {
        for (Slider& slider : m_sliders) {
            const float low = std::min(slider.range.minimum, slider.range.maximum);
            const float high = std::max(slider.range.minimum, slider.range.maximum);
            slider.input->setValue(std::clamp(slider.value(m_record), low, high));
        }
        if constexpr (kHasSwitch) {
            showEnabled(m_record.enabled);
        }
    }

    void readControls() override {
        for (Slider& slider : m_sliders) {
            slider.value(m_record) = slider.input->value();
        }
        if constexpr (kHasSwitch) {
            if (switchShown()) {
                m_record.enabled = switchedOn();
            }
            showEnabled(m_record.enabled);
        }
    }

    // The sliders' values; the on/off state and every other field stay.
    void resetRecord(const morvanta::State& defaults) override {
        Record record = m_part(defaults);
        for (Slider& slider : m_sliders) {
            slider.value(m_record) = slider.value(record);
        }
    }

    void storeRecord() override { (services().edits.*m_setter)(m_record, true, true); }

    Record m_record{};

private:
    static constexpr bool kHasSwitch = requires(Record r) { r.enabled; };

    struct Range {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float defaultValue = 0.0f;
    };
    struct Slider {
        SliderTextInput* input;
        std::function<float&(Record&)> value;
        std::function<Range(Record&)> rangeOf;
        float visualZero;
        Range range;
    };

    SliderTextInput* bind(const QString& label, std::function<float&(Record&)> value,
                          std::function<Range(Record&)> rangeOf, float visualZero) {
        auto* input = new SliderTextInput(label, body());
        bodyLayout()->addWidget(input);
        connect(input, &SliderTextInput::valueAction, this,
                qOverload<bool, bool>(&EditTool::handleValueAction));
        m_sliders.push_back({input, std::move(value), std::move(rangeOf), visualZero, {}});
        return input;
    }

    Part m_part;
    Setter m_setter;
    std::vector<Slider> m_sliders;
};
