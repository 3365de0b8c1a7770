// The settings file as start-up reads it through the settings store: a file that does not read
// whole is kept beside as <file>.corrupt, and what the store then saves reads whole and the same.
#include "app/app_paths.h"
#include "app/settings_store.h"
#include "fuzz/fuzz_target.h"
#include "platform/data_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// One data root per process, a memory-backed one where the system has it, removed at exit.
struct DataRoot {
    fs::path path;

    DataRoot() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("morvanta-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(path);
        setenv("MORVANTA_USER_LOCAL", path.c_str(), 1);
        morvanta::platform::initDataPaths();
    }
    ~DataRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
        if (store.loadSettings().code && read_file(path + ".corrupt") != bytes) {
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
