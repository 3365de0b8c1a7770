// The one exception that texture creation throws.
#pragma once

#include <exception>
#include <string>

namespace morvanta::texture {

class memory_exception : public std::exception {
public:
    explicit memory_exception(std::string message)
        : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

} // namespace morvanta::texture
