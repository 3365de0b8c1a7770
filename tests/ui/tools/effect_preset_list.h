// Effect-preset lists written by a test into index files below a folder of its own and read back
// through the repository the program uses, and the preset combo as the user sees it.
#pragma once

#include "core/states/json.h"
#include "core/states/profile_list_repository.h"
#include "ui/combo_box.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace morvanta::test {

template <class List>
morvanta::states::ProfileRepository<List>
writtenRepository(const std::filesystem::path& dir, const std::map<std::int32_t, List>& lists) {
    for (const auto& [kind, list] : lists) {
        const std::filesystem::path path =
            morvanta::states::profile_index_path(dir.string(), list.name, kind, list.group_name);
        std::filesystem::create_directories(path.parent_path());
        const auto text = morvanta::record_to_json(list, list.group_name.c_str());
        EXPECT_TRUE(text.has_value());
        std::ofstream(path, std::ios::binary) << text.value_or("");
    }
    return morvanta::states::ProfileRepository<List>::load(dir.string());
}

template <class Item>
Item presetItem(const char* name, const char* id, const typename Item::record_type& record) {
    Item item;
    item.name = name;
    item.id = id;
    item.profile = record;
    return item;
}

inline QStringList entries(ComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

// As a user's choice: the combo's own signal.
inline void choose(ComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace morvanta::test
