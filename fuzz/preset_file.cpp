// A preset file as the presets folder scan reads it: read whole or in part, or refused; what
// reads writes a file that reads back and writes the same again.
#include "fuzz/fuzz_target.h"
#include "presets/preset_impl.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace morvanta;

const fs::path& container() {
    static const morvanta::fuzz::ScratchFolder folder("preset");
    return folder.path();
}

// The file as written again from what was read of it.
std::string rewritten(const std::string& path) {
    const auto read = impl::read_preset_file(path);
    if (!read) {
        return {};
    }
    const auto text = record_to_json(**read, "preset");
    if (!text) {
        fuzz::fail("a preset that was read cannot be written");
    }
    return *text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = (container() / "input.mvpreset").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fuzz::text_of(data, size);
    const std::string once = rewritten(path);
    if (once.empty()) {
        return 0;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << once;
    if (rewritten(path) != once) {
        fuzz::fail("a written preset does not read back the same");
    }
    return 0;
}
