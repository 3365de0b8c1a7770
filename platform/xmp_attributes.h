// The XMP properties of a LUT package by their full key, each an owned value. Copying a set
// clones every value, so copies never share one. Not shared between threads.
#pragma once

#include <exiv2/value.hpp>

#include <map>
#include <memory>
#include <string>

namespace morvanta::platform {

using XmpValuePtr = std::unique_ptr<Exiv2::Value>;

class XmpAttributes {
public:
    XmpAttributes() = default;
    XmpAttributes(const XmpAttributes& other);
    XmpAttributes& operator=(const XmpAttributes& other);
    XmpAttributes(XmpAttributes&&) noexcept = default;
    XmpAttributes& operator=(XmpAttributes&&) noexcept = default;

    // Stores a clone; a key already present is replaced.
    void set(const std::string& key, const Exiv2::Value& value);
    // A clone of the value, or null when the key is absent or cloning fails.
    XmpValuePtr get(const std::string& key) const;

    const std::map<std::string, XmpValuePtr>& entries() const { return m_values; }
    std::size_t size() const { return m_values.size(); }

private:
    std::map<std::string, XmpValuePtr> m_values;
};

} // namespace morvanta::platform
