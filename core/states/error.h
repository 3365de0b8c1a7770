// The error model of every library routine: a standard error code of the Morvanta category plus
// a message text. Errors are plain values and cross threads by copy.
#pragma once

#include <string>
#include <system_error>

namespace morvanta {

enum class ErrorCode : int {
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

class ErrorCategory final : public std::error_category {
public:
    // One object per process: std::error_code tells categories apart by their address.
    static const ErrorCategory& instance();

    const char* name() const noexcept override;
    std::string message(int value) const override;
    // A condition of this category matches a code of any category with the same value.
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
    using std::error_category::equivalent;

private:
    ErrorCategory() = default;
};

std::error_code make_error_code(ErrorCode code);

// `text` is the stored message; `message()` falls back to the category's text when it is empty.
// (A data member cannot share the name of the member function.)
struct Error {
    std::error_code code;
    std::string text;

    Error();
    Error(std::error_code code, std::string text = {});

    std::string message() const;
};

// printf-style text for messages that carry a name or path: "Morvanta error: " followed by the
// formatted text, cut at 1023 characters.
std::string format_error_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace morvanta

template <>
struct std::is_error_code_enum<morvanta::ErrorCode> : std::true_type {};
