// The program that Functions without a library path build, handed to this back end at start-up
// by the library that carries it, with the folder its binaries are cached in. Free of OpenCL
// types. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace morvanta::impl {

struct ProgramSource {
    std::string text;
    std::uint64_t hash = 0; // FNV-1a-64 of the text
    // The texture types and access the text starts with; programs built from other texts get it
    // in front, so their kernels take textures in either storage.
    std::string texture_layer;
    // Asked at each use, so a data root changed later is followed; empty means no disk cache.
    std::function<std::string()> cache_folder;
};

// Replaces the installed program. Programs already built from an earlier text stay in use.
void set_program_source(ProgramSource source);

// The installed program; an empty text before any was set.
ProgramSource program_source();

} // namespace morvanta::impl
