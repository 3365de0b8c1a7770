// The POSIX side of the data root: the environment, and the account's home folder when HOME is
// not set.
#include "platform/data_paths.h"

#include "platform/utf8.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace morvanta::platform {
namespace {

std::string environment(const char* name) {
    return utf8::getenv(name);
}

std::string account_home_folder() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

DataRootSources dataRootSourcesFromEnvironment() {
    DataRootSources sources{environment("MORVANTA_USER_LOCAL"), environment("XDG_DATA_HOME"),
                            environment("HOME")};
    if (sources.home.empty()) {
        sources.home = account_home_folder();
    }
    return sources;
}

} // namespace morvanta::platform
