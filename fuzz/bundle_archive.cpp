// A profile bundle as the updater installs it, over a container with preferences, a database
// and a package of its own: whatever the archive holds, nothing outside the LUT folders (and
// LUTs/references.json) may appear or change, and no staging folder may stay behind.
#include "fuzz/fuzz_target.h"
#include "updater/engine/bundle_installer.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& root() {
    static const morvanta::fuzz::ScratchFolder folder("bundle");
    return folder.path();
}

bool allowed(const fs::path& relative) {
    const std::string text = relative.generic_string();
    if (text == "container" || text == "container/LUTs" ||
        text == "container/LUTs/references.json" || text == "bundle.mvsbundle" ||
        text == "container/preferences.json" || text == "container/film_profiles_1_4.db") {
        return true;
    }
    for (const char* folder :
         {"container/LUTs/film", "container/LUTs/print", "container/LUTs/camera"}) {
        if (text == folder || text.starts_with(std::string(folder) + "/")) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path container = root() / "container";
    fs::remove_all(container / "LUTs");
    fs::create_directories(container);
    const std::string preferences = R"({"__ACCESS_TOKEN__":"kept"})";
    const std::string database = "database bytes";
    std::ofstream(container / "preferences.json", std::ios::trunc) << preferences;
    std::ofstream(container / "film_profiles_1_4.db", std::ios::trunc) << database;
    const fs::path bundle = root() / "bundle.mvsbundle";
    std::ofstream(bundle, std::ios::binary | std::ios::trunc)
        << morvanta::fuzz::text_of(data, size);

    // Small limits, so that an input claiming a huge entry costs nothing.
    const morvanta::common::profile::BundleLimits limits{1 << 20, 4 << 20, 200};
    (void)morvanta::common::profile::ProfilesBundle::extract(bundle.string(), container.string(),
                                                             {}, limits);

    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        if (!allowed(fs::relative(entry.path(), root()))) {
            morvanta::fuzz::fail("the bundle wrote outside the LUT folders");
        }
        if (entry.is_symlink()) {
            morvanta::fuzz::fail("the bundle made a link");
        }
    }
    if (morvanta::fuzz::read_file(container / "preferences.json") != preferences ||
        morvanta::fuzz::read_file(container / "film_profiles_1_4.db") != database) {
        morvanta::fuzz::fail("the bundle changed the preferences or a database");
    }
    return 0;
}
