// A film profile database as the editor reads it: listed, then each listed record and an
// unknown id looked up, through a read-only storage that must leave the file as it was.
#include "fuzz/fuzz_target.h"
#include "platform/profile_storage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// One folder per process, a memory-backed one where the system has it, removed at exit.
struct Container {
    fs::path path;

    Container() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("morvanta-fuzz-db-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~Container() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& container() {
    static const Container folder;
    return folder.path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using morvanta::platform::ProfileStorage;
    namespace film = morvanta::platform::film;
    const fs::path database = container() / film::ProfileStorage::kFileName;
    const std::string bytes(morvanta::fuzz::text_of(data, size));
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::remove(database.string() + suffix);
    }
    {
        std::ofstream out(database, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const film::ProfileStorage storage(container().string(), true);
    std::size_t looked_up = 0;
    for (const std::string& id : storage.get_profile_ids()) {
        if (++looked_up > 8) {
            break;
        }
        (void)storage.get_profile(id, ProfileStorage::kAnyDbVersion);
    }
    (void)storage.get_profile("unknown", ProfileStorage::kDbVersion);
    if (read_file(database) != bytes) {
        morvanta::fuzz::fail("reading changed the database file");
    }
    return 0;
}
