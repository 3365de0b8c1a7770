// UTF-8 texts and paths at the system boundary. Paths and texts stay UTF-8 in narrow strings;
// this system takes them as they are, so conversion only validates. Any thread.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace morvanta::utf8 {

// UTF-16 of the text; empty when the text is empty or not valid UTF-8 (a surrogate code point,
// an overlong form or a truncated sequence included). A null pointer gives an empty result.
std::u16string to_wide(std::string_view text);
std::u16string to_wide(const char* text);

// UTF-8 of the UTF-16 text; empty when it holds an unpaired surrogate.
std::string from_wide(std::u16string_view text);

// The variable's value; "" when it is unset, empty or not valid UTF-8.
std::string getenv(const std::string& name);

// Byte streams opened from a UTF-8 path. A failed open sets the fail state, as the standard
// streams do; other programs may read and write the file meanwhile.
class ifstream : public std::ifstream {
public:
    ifstream() = default;
    explicit ifstream(const std::string& path, std::ios::openmode mode = std::ios::in);
    explicit ifstream(const char* path, std::ios::openmode mode = std::ios::in);
    void open(const std::string& path, std::ios::openmode mode = std::ios::in);
    void open(const char* path, std::ios::openmode mode = std::ios::in);
};

class ofstream : public std::ofstream {
public:
    ofstream() = default;
    explicit ofstream(const std::string& path, std::ios::openmode mode = std::ios::out);
    explicit ofstream(const char* path, std::ios::openmode mode = std::ios::out);
    void open(const std::string& path, std::ios::openmode mode = std::ios::out);
    void open(const char* path, std::ios::openmode mode = std::ios::out);
};

} // namespace morvanta::utf8
