// The POSIX side of the UTF-8 layer: paths and environment values are UTF-8 bytes already.
#include "platform/utf8.h"

#include <cstdlib>

namespace morvanta::utf8 {

namespace {

// A NUL inside the text would have the system open a shorter path than the caller named.
bool usable_path(const std::string& path) {
    return path.find('\0') == std::string::npos && (path.empty() || !to_wide(path).empty());
}

// `direction` is the flag the stream always adds to the caller's mode.
template <class Base, class Stream>
void open_checked(Stream& stream, const std::string& path, std::ios::openmode mode,
                  std::ios::openmode direction) {
    if (!usable_path(path)) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.Base::open(path, mode | direction);
}

template <class Base, class Stream>
void open_checked(Stream& stream, const char* path, std::ios::openmode mode,
                  std::ios::openmode direction) {
    if (path == nullptr) {
        stream.setstate(std::ios::failbit);
        return;
    }
    open_checked<Base>(stream, std::string(path), mode, direction);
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
    open_checked<std::ifstream>(*this, path, mode, std::ios::in);
}
void ifstream::open(const char* path, std::ios::openmode mode) {
    open_checked<std::ifstream>(*this, path, mode, std::ios::in);
}

ofstream::ofstream(const std::string& path, std::ios::openmode mode) {
    open(path, mode);
}
ofstream::ofstream(const char* path, std::ios::openmode mode) {
    open(path, mode);
}
void ofstream::open(const std::string& path, std::ios::openmode mode) {
    open_checked<std::ofstream>(*this, path, mode, std::ios::out);
}
void ofstream::open(const char* path, std::ios::openmode mode) {
    open_checked<std::ofstream>(*this, path, mode, std::ios::out);
}

} // namespace morvanta::utf8
