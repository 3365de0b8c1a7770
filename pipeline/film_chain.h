// What a film filter keeps of its chain for update and inspection: each appended kernel with its
// name and enabled switch, in chain order. One thread at a time, like the filter.
#pragma once

#include "gpu/framework/filter.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>
#include <vector>

namespace morvanta::processor {

class FilmChain : public Filter {
public:
    struct Item {
        std::string name;
        std::shared_ptr<Kernel> kernel;
        bool enabled = false;
    };

    using Filter::Filter;

    const std::vector<Item>& items() const { return m_items; }
    // The names of the items, in order.
    std::vector<std::string> names() const;
    // The enabled switch of the first item with the name; false when there is none.
    bool is_enabled(const std::string& name) const;

protected:
    void append(const std::string& name, const std::shared_ptr<Kernel>& kernel, bool enabled);
    void enable(const std::shared_ptr<Kernel>& kernel, bool enabled);

private:
    std::vector<Item> m_items;
};

} // namespace morvanta::processor
