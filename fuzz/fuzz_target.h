// The entry point every fuzz target defines: libFuzzer calls it in the fuzz build, the replay
// program once per file in the normal build. It must never crash, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace morvanta::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property of the reader that failed: the fuzzer records the input that shows it.
[[noreturn]] void fail(const char* what);

} // namespace morvanta::fuzz
