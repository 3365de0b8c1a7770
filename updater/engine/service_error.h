// How a future of the profile service client is rejected: it carries the Error.
#pragma once

#include "core/states/error.h"

#include <QException>

namespace morvanta::network {

class ServiceError : public QException {
public:
    explicit ServiceError(Error error)
        : m_error(std::move(error)) {}
    const Error& error() const { return m_error; }
    const char* what() const noexcept override { return "profile service request failed"; }
    void raise() const override { throw *this; }
    ServiceError* clone() const override { return new ServiceError(*this); }

private:
    Error m_error;
};

} // namespace morvanta::network
