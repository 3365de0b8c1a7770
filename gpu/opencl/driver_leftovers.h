// What the CPU driver leaves behind in its own cache folder. PoCL makes an empty "tempfile_"
// file with a random six-character tail there each time a process loads it, and never removes
// it: one for every start of the editor, of a program builder and of a test, tens of thousands
// over a year of photos. Free of OpenCL types, so that the program's start-up can call it.
#pragma once

#include <cstddef>
#include <filesystem>

namespace morvanta::opencl {

// The folder the driver keeps its cache in, found from the environment as the driver finds it:
// POCL_CACHE_DIR, else XDG_CACHE_HOME/pocl/kcache, else HOME/.cache/pocl/kcache, else
// /tmp/pocl/kcache. Reads the environment: call it where nothing changes it at once.
std::filesystem::path driver_cache_folder();

// Removes from `folder` itself (not from the folders below it) the empty files so named that
// were last written before `before`; a build fills or renames its own temporary files within
// seconds, so one a day old is a leftover. Anything else stays: other names, other sizes, links,
// folders. The number removed; a folder that is missing or cannot be read removes nothing. Any
// thread.
std::size_t remove_driver_leftovers(const std::filesystem::path& folder,
                                    std::filesystem::file_time_type before);

} // namespace morvanta::opencl
