// The settings file as start-up reads it through the settings store: a file that does not read
// whole is kept beside as <file>.corrupt, and what the store then saves reads whole and the same.
#include "app/app_paths.h"
#include "app/settings_store.h"
#include "fuzz/fuzz_target.h"
#include "platform/data_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One data root per process, in a scratch folder.
struct DataRoot {
    morvanta::fuzz::ScratchFolder folder{"settings"};

    DataRoot() {
        setenv("MORVANTA_USER_LOCAL", folder.path().c_str(), 1);
        morvanta::platform::initDataPaths();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DataRoot root;
    const std::string path = settingsFilePath();
    const std::string bytes(morvanta::fuzz::text_of(data, size));
    fs::remove(path + ".corrupt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Settings read;
    {
        SettingsStore store;
        if (store.loadSettings().code && morvanta::fuzz::read_file(path + ".corrupt") != bytes) {
            morvanta::fuzz::fail("a file that did not read whole was not kept beside");
        }
        read = store.settings();
        // The store saves what it holds as it goes.
    }
    SettingsStore again;
    if (again.loadSettings().code) {
        morvanta::fuzz::fail("the saved settings do not read whole");
    }
    if (!(again.settings() == read)) {
        morvanta::fuzz::fail("the saved settings read back as others");
    }
    return 0;
}
