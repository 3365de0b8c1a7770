// The tests' own colour profile manager over the profiles installed beside the test program,
// shared by a test program's tests as the editor's is by its windows.
#pragma once

#include "pipeline/icc_profile_manager.h"

#include <filesystem>

namespace morvanta::test {

inline std::filesystem::path installedIccFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Contents" /
           "Resources" / "icc";
}

inline IccProfileManager& testIccProfiles() {
    // Found from the executable: a test may first ask when no application object exists.
    static IccProfileManager profiles([] {
        IccProfileManagerHost host = defaultIccProfileManagerHost();
        host.iccFolder = installedIccFolder().string();
        return host;
    }());
    return profiles;
}

} // namespace morvanta::test
