// Writing a generator's output: an identical file is left untouched, so that nothing depending
// on it rebuilds; otherwise the content goes to a temporary beside it, then one rename.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace morvanta::tools {

inline bool write_if_changed(const std::string& tool, const std::string& path,
                             const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string old{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
            if (old == content) {
                return true;
            }
        }
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            std::cerr << tool << ": cannot write " << temporary << "\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << tool << ": cannot replace " << path << "\n";
        return false;
    }
    return true;
}

} // namespace morvanta::tools
