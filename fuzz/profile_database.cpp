// A film profile database as the editor reads it: listed, then each listed record and an
// unknown id looked up, through a read-only storage that must leave the file as it was.
#include "fuzz/fuzz_target.h"
#include "platform/profile_storage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& container() {
    static const morvanta::fuzz::ScratchFolder folder("db");
    return folder.path();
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
    if (morvanta::fuzz::read_file(database) != bytes) {
        morvanta::fuzz::fail("reading changed the database file");
    }
    return 0;
}
