// The error value that library routines return: a standard error code of the Morvanta category
// and a message. Minimal form for the GPU framework until the full error model lands.
#pragma once

#include <string>
#include <system_error>

namespace morvanta {

enum class ErrorCode {
    ok = 0,
    not_supported_format = 300,
    failed = 400,
    transfer_failed = 403,
    unsuccessful_reply = 500,
    authorization_failed = 600,
    not_found = 602,
    memory_transfer_failed = 603,
    read_only = 604,
    file_access_failed = 605,
};

} // namespace morvanta

template <>
struct std::is_error_code_enum<morvanta::ErrorCode> : std::true_type {};

namespace morvanta {

class ErrorCategory : public std::error_category {
public:
    static const ErrorCategory& instance();
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

std::error_code make_error_code(ErrorCode code);

struct Error {
    Error() = default;
    Error(std::error_code error_code, std::string error_message)
        : code(error_code)
        , text(std::move(error_message)) {}

    // The stored text, or the category's text for the code when none was stored.
    std::string message() const { return text.empty() ? code.message() : text; }

    std::error_code code = make_error_code(ErrorCode::ok);
    std::string text;
};

} // namespace morvanta
