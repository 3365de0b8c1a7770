// While it lives, the file at the path is reached through a link to a sibling whose name is as
// long as a name may be: a safe replacement of the path, which opens its temporary beside the
// file the link names, cannot open it, whoever runs the test (permissions do not bind root). Run
// out of descriptors instead, the process would also fail the sanitizers' own memory checks.
#pragma once

#include <climits>
#include <filesystem>
#include <string>
#include <utility>

namespace morvanta::test {

class NoRoomForATemporary {
public:
    explicit NoRoomForATemporary(std::filesystem::path path)
        : m_path(std::move(path)) {
        const std::string extension = m_path.extension().string();
        m_kept = m_path.parent_path() / (std::string(NAME_MAX - extension.size(), 'n') + extension);
        std::filesystem::rename(m_path, m_kept);
        std::filesystem::create_symlink(m_kept, m_path);
    }
    ~NoRoomForATemporary() {
        std::error_code error;
        std::filesystem::remove(m_path, error);
        std::filesystem::rename(m_kept, m_path, error);
    }
    NoRoomForATemporary(const NoRoomForATemporary&) = delete;
    NoRoomForATemporary& operator=(const NoRoomForATemporary&) = delete;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_kept;
};

} // namespace morvanta::test
