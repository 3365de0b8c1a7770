/*
 * Keeps a named list of kernels beside the one the base Filter runs. append enters a kernel in
 * both, and enable changes both switches, so names and is_enabled report what the filter was told.
 * Derived chains should go through these two calls, or the lists drift apart.
 */
#include "pipeline/film_chain.h"

namespace morvanta::processor {

std::vector<std::string> FilmChain::names() const {
    std::vector<std::string> names;
    for (const Item& item : m_items) {
        names.push_back(item.name);
    }
    return names;
}

bool FilmChain::is_enabled(const std::string& name) const {
    for (const Item& item : m_items) {
        if (item.name == name) {
            return item.enabled;
        }
    }
    return false;
}

void FilmChain::append(const std::string& name, const std::shared_ptr<Kernel>& kernel,
                       bool enabled) {
    // Kernel items ignore the emplace flag.
    add(kernel, enabled, false);
    m_items.push_back({name, kernel, enabled});
}

void FilmChain::enable(const std::shared_ptr<Kernel>& kernel, bool enabled) {
    // Null is accepted so that a chain can switch an optional stage without first asking whether
    // it was built, as Post::update does with its transforms.
    if (!kernel) {
        return;
    }
    // The filter's switch decides what runs; the item's copy below is only for inspection.
    set_enabled(kernel, enabled);
    for (Item& item : m_items) {
        if (item.kernel == kernel) {
            item.enabled = enabled;
            return;
        }
    }
}

} // namespace morvanta::processor
