#include "core/states/error.h"

namespace morvanta {

const ErrorCategory& ErrorCategory::instance() {
    static const ErrorCategory category;
    return category;
}

const char* ErrorCategory::name() const noexcept {
    return "Morvanta";
}

std::string ErrorCategory::message(int value) const {
    switch (value) {
    case 0:
        return "OK";
    case 300:
        return "Not supported format";
    default:
        return "Unknown error";
    }
}

std::error_code make_error_code(ErrorCode code) {
    return {static_cast<int>(code), ErrorCategory::instance()};
}

} // namespace morvanta
