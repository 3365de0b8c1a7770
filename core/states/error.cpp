/*
 * Ties ErrorCode to the standard error codes through a single category object and builds the
 * message texts. An ErrorCode becomes a std::error_code through make_error_code, and Error pairs
 * that with an optional text of its own.
 */
#include "core/states/error.h"

#include <cstdarg>
#include <cstdio>

namespace morvanta {

namespace {
constexpr std::size_t kErrorTextBufferSize = 1024;
}

const ErrorCategory& ErrorCategory::instance() {
    static const ErrorCategory category;
    return category;
}

const char* ErrorCategory::name() const noexcept {
    return "Morvanta";
}

// Only two codes have a text here; the others, such as failed (400), read "Unknown error", so an
// Error with such a code needs its own text to say more.
std::string ErrorCategory::message(int value) const {
    switch (value) {
    case static_cast<int>(ErrorCode::ok):
        return "OK";
    case static_cast<int>(ErrorCode::not_supported_format):
        return "Not supported format";
    default:
        return "Unknown error";
    }
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
    return code.value() == condition;
}

std::error_code make_error_code(ErrorCode code) {
    return {static_cast<int>(code), ErrorCategory::instance()};
}

Error::Error()
    : code(ErrorCode::ok) {}

Error::Error(std::error_code code, std::string text)
    : code(code)
    , text(std::move(text)) {}

std::string Error::message() const {
    return text.empty() ? code.message() : text;
}

std::string format_error_text(const char* format, ...) {
    char buffer[kErrorTextBufferSize] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text and always terminates it.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The prefix is added after the cut, so the result can reach 16 + 1023 = 1039 characters.
    return std::string("Morvanta error: ") + buffer;
}

} // namespace morvanta
