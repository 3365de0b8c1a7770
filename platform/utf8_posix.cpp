// The POSIX side of the UTF-8 layer: paths and environment values are UTF-8 bytes already.
#include "platform/utf8.h"

#include <cstdlib>

namespace morvanta::utf8 {

namespace {

// A NUL inside the text would have the system open a shorter path than the caller named.
bool usable_path(std::string_view path) {
    return path.find('\0') == std::string_view::npos && (path.empty() || !to_wide(path).empty());
}

} // namespace

std::string getenv(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return {};
    }
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || to_wide(value).empty()) {
        return {};
    }
    return value;
}

ifstream::ifstream(const std::string& path, std::ios::openmode mode) {
    open(path, mode);
}

ifstream::ifstream(const char* path, std::ios::openmode mode) {
    open(path, mode);
}

void ifstream::open(const std::string& path, std::ios::openmode mode) {
    if (!usable_path(path)) {
        setstate(std::ios::failbit);
        return;
    }
    std::ifstream::open(path, mode | std::ios::in);
}

void ifstream::open(const char* path, std::ios::openmode mode) {
    if (path == nullptr) {
        setstate(std::ios::failbit);
        return;
    }
    open(std::string(path), mode);
}

ofstream::ofstream(const std::string& path, std::ios::openmode mode) {
    open(path, mode);
}

ofstream::ofstream(const char* path, std::ios::openmode mode) {
    open(path, mode);
}

void ofstream::open(const std::string& path, std::ios::openmode mode) {
    if (!usable_path(path)) {
        setstate(std::ios::failbit);
        return;
    }
    std::ofstream::open(path, mode | std::ios::out);
}

void ofstream::open(const char* path, std::ios::openmode mode) {
    if (path == nullptr) {
        setstate(std::ios::failbit);
        return;
    }
    open(std::string(path), mode);
}

} // namespace morvanta::utf8
