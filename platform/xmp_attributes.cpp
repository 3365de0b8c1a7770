/*
 * Values are cloned on the way in, on the way out through get, and when a whole set is copied.
 */
#include "platform/xmp_attributes.h"

#include <exception>

namespace morvanta::platform {

namespace {

XmpValuePtr clone(const Exiv2::Value& value) {
    // Moves ownership from the smart pointer the library returns into the one used here.
    return XmpValuePtr(value.clone().release());
}

} // namespace

XmpAttributes::XmpAttributes(const XmpAttributes& other) {
    for (const auto& [key, value] : other.m_values) {
        m_values.emplace(key, clone(*value));
    }
}

XmpAttributes& XmpAttributes::operator=(const XmpAttributes& other) {
    if (this != &other) {
        // The copy is finished before m_values changes, so a clone that throws leaves this set
        // intact.
        XmpAttributes copy(other);
        m_values = std::move(copy.m_values);
    }
    return *this;
}

void XmpAttributes::set(const std::string& key, const Exiv2::Value& value) {
    m_values.insert_or_assign(key, clone(value));
}

XmpValuePtr XmpAttributes::get(const std::string& key) const {
    try {
        const auto found = m_values.find(key);
        return found == m_values.end() ? nullptr : clone(*found->second);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace morvanta::platform
