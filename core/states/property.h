// A named accessor bound to one component of the vector that owns it (v.x, v.y, ...). It holds
// three callables; the owner rebinds them on copy, so a property never outlives its binding.
#pragma once

#include <functional>

namespace morvanta::math {

template <class T>
struct property {
    std::function<void(const T&)> setter;
    std::function<T()> getter;
    std::function<T&()> reference;

    property(std::function<void(const T&)> set, std::function<T()> get, std::function<T&()> ref)
        : setter(std::move(set))
        , getter(std::move(get))
        , reference(std::move(ref)) {}

    // Copying the bindings would tie this property to another vector: only values move.
    property(const property&) = delete;

    property& operator=(const T& value) {
        setter(value);
        return *this;
    }
    property& operator=(const property& other) {
        setter(other.getter());
        return *this;
    }
    property& operator+=(const T& value) {
        reference() += value;
        return *this;
    }
    property& operator-=(const T& value) {
        reference() -= value;
        return *this;
    }
    property& operator*=(const T& value) {
        reference() *= value;
        return *this;
    }
    property& operator/=(const T& value) {
        reference() /= value;
        return *this;
    }

    operator T() const { return getter(); }
    T operator()() const { return getter(); }
};

} // namespace morvanta::math
