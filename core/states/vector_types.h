// Small float vectors float2/float3/float4 on Armadillo fixed columns, with named accessors x, y,
// z, w. They carry constants and kernel parameters, not pixel data: every accessor holds three
// callables, so a vector is far larger than its floats.
#pragma once

#include "core/states/property.h"

#include <armadillo>

#include <cstddef>
#include <initializer_list>

namespace morvanta::math {

namespace detail {

// The storage, arithmetic and initialiser-list rule shared by the three vector types. Too long
// an initialiser list raises Armadillo's logic error "Col::fixed: initialiser list is too long".
template <std::size_t N>
class FixedVector : public arma::Col<float>::template fixed<N> {
public:
    using Storage = typename arma::Col<float>::template fixed<N>;

    FixedVector()
        : Storage(arma::fill::zeros) {}
    FixedVector(std::initializer_list<float> values)
        : Storage(arma::fill::zeros) {
        Storage::operator=(values);
    }
    template <class Expr>
    FixedVector(const arma::Base<float, Expr>& expr)
        : Storage(expr) {}
    FixedVector(const FixedVector&) = default;
    FixedVector& operator=(const FixedVector&) = default;

protected:
    property<float> bind(std::size_t index) {
        return {[this, index](const float& v) { (*this)(index) = v; },
                [this, index] { return (*this)(index); },
                [this, index]() -> float& { return (*this)(index); }};
    }
};

} // namespace detail

class float2 : public detail::FixedVector<2> {
public:
    float2() = default;
    float2(std::initializer_list<float> values)
        : FixedVector(values) {}
    template <class Expr>
    float2(const arma::Base<float, Expr>& expr)
        : FixedVector(expr) {}
    float2(const float2& other)
        : FixedVector(other) {}
    float2(float2&& other) noexcept
        : FixedVector(other) {}
    // Assignment copies values only; the accessors stay bound to this vector.
    float2& operator=(const float2& other) {
        FixedVector::operator=(other);
        return *this;
    }
    template <class Expr>
    float2& operator=(const arma::Base<float, Expr>& expr) {
        Storage::operator=(expr);
        return *this;
    }

    property<float> x = bind(0);
    property<float> y = bind(1);
};

class float3 : public detail::FixedVector<3> {
public:
    float3(std::initializer_list<float> values)
        : FixedVector(values) {}
    template <class Expr>
    float3(const arma::Base<float, Expr>& expr)
        : FixedVector(expr) {}
    float3(const float3& other)
        : FixedVector(other) {}
    float3(float3&& other) noexcept
        : FixedVector(other) {}
    float3& operator=(const float3& other) {
        FixedVector::operator=(other);
        return *this;
    }
    template <class Expr>
    float3& operator=(const arma::Base<float, Expr>& expr) {
        Storage::operator=(expr);
        return *this;
    }

    property<float> x = bind(0);
    property<float> y = bind(1);
    property<float> z = bind(2);
};

class float4 : public detail::FixedVector<4> {
public:
    float4(std::initializer_list<float> values)
        : FixedVector(values) {}
    template <class Expr>
    float4(const arma::Base<float, Expr>& expr)
        : FixedVector(expr) {}
    float4(const float4& other)
        : FixedVector(other) {}
    float4(float4&& other) noexcept
        : FixedVector(other) {}
    float4& operator=(const float4& other) {
        FixedVector::operator=(other);
        return *this;
    }
    template <class Expr>
    float4& operator=(const arma::Base<float, Expr>& expr) {
        Storage::operator=(expr);
        return *this;
    }

    property<float> x = bind(0);
    property<float> y = bind(1);
    property<float> z = bind(2);
    property<float> w = bind(3);
};

} // namespace morvanta::math
