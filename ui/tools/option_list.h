// Fills a panel's combo from a fixed table of names and values, paired in order up to the shorter
// list, and selects the first entry. GUI thread.
#pragma once

#include "ui/combo_box.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

template <std::size_t Names, std::size_t Values>
void fillOptionList(ComboBox* combo, const std::array<std::string_view, Names>& names,
                    const std::array<int, Values>& values) {
    combo->clear();
    for (std::size_t i = 0; i < std::min(Names, Values); ++i) {
        combo->addItem(QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size())),
                       values[i]);
    }
    combo->setCurrentIndex(0);
}
