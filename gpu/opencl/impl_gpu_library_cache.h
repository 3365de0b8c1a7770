// Building the one OpenCL program and keeping its binary in the on-disk cache (gpu_cache of the
// data root). A text is built in parts (ProgramParts), at once in processes of the builder tool
// when several are missing; each part has one file per device, "<part text hash, 16 hex
// digits>_<device name hash, hex>", holding the binary behind a header that names its whole
// build identity and lets damaged files be told apart. Files are replaced by rename; a build
// holds the cache folder's lock, so other processes wait for it and then load its files.
#pragma once

#include "gpu/opencl/program_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::opencl {
struct Context;
class ProgramHandle;
} // namespace morvanta::opencl

namespace morvanta::impl {

struct GPULibraryCache {
    using PartsDone = std::function<void(int done, int total)>;

    // `program` is the one Functions without a library path build: its cache folder keeps every
    // binary, its texture layer goes in front of library texts and its costs balance its split.
    // Null is an empty program without a cache folder.
    GPULibraryCache(opencl::Context& context, std::shared_ptr<const ProgramSource> program);

    // Whether the cache files of every part of the text hold binaries of this device's build
    // identity. An empty text is looked up by name, which fails.
    bool has_cache(const std::string& text);

    // Builds the parts not yet cached and stores their binaries (a temporary file, then a
    // rename), telling `done` (which may be empty) of each part finished, from the building
    // threads. False when the queue has no device or a cache file could not be written; OpenCL
    // failures throw std::runtime_error carrying the build log.
    bool compile(const std::string& text, const PartsDone& done = {});

    // The built program of the part holding the kernel: from its cache file when that holds this
    // identity's binary, else built with every other missing part, the binaries replacing files.
    // `text_hash`, where the caller knows it (the program's), spares hashing the text.
    opencl::ProgramHandle create_program(const std::string& text, const std::string& library_path,
                                         const std::string& kernel_name,
                                         std::optional<std::uint64_t> text_hash = std::nullopt);

    // Names the part of the text that holds the kernel, alike for kernels of one part of one
    // text; cheaper than hashing the part's text, which is as long as the whole. `costs` (the
    // program's, for its own text) balance the split, else each kernel weighs its length.
    static std::uint64_t part_key(const std::string& text, const std::string& kernel,
                                  std::optional<std::uint64_t> text_hash = std::nullopt,
                                  const BuildCosts* costs = nullptr);
    // The parts the text is built in, balanced by `costs` when given.
    static std::shared_ptr<const ProgramParts> split(const std::string& text,
                                                     const BuildCosts* costs = nullptr);
    // One kernel of each part of the text, in part order; parts without a kernel are left out.
    static std::vector<std::string>
    kernel_of_each_part(const std::string& text,
                        std::optional<std::uint64_t> text_hash = std::nullopt,
                        const BuildCosts* costs = nullptr);

    // Of one part's text: its hash, the build options, platform and driver versions, device name
    // and vendor, and the CPU driver's chosen instruction-set variant when its environment names
    // one.
    std::string build_identity(const std::string& text);
    std::string cache_file_name(const std::string& text);
    std::string cache_file_path(const std::string& text);
    // CL_DEVICE_NAME of the context's device.
    std::string device_name();
    // The CPU driver's instruction-set variant as its environment chooses it
    // (POCL_LLVM_CPU_NAME, POCL_KERNELLIB_NAME), empty when it runs the host's own; the device
    // name carries the CPU name but not the kernel library.
    static std::string driver_variant();

    // A program text linked into the running program as the symbols `name` and `name`_len,
    // behind the program's texture layer.
    std::string embedded_source_by_name(const std::string& name) const;

    opencl::Context& context;

private:
    // The program's costs when `text` is its text, else null.
    const BuildCosts* costs_of(const std::string& text, std::uint64_t text_hash) const;
    std::shared_ptr<const ProgramParts> parts_of_text(const std::string& text,
                                                      std::optional<std::uint64_t> text_hash);

    std::shared_ptr<const ProgramSource> m_program;
    // The identity, file name and path of a text known by its hash.
    std::string identity_of(std::uint64_t text_hash);
    std::string file_name_of(std::uint64_t text_hash);
    std::string file_path_of(std::uint64_t text_hash);
    bool has_part_cache(std::uint64_t part_hash);
    std::vector<int> missing_parts(const ProgramParts& parts);
    // Builds the part on this thread and stores it; `stored` tells whether its file was written.
    opencl::ProgramHandle build_here(const ProgramParts& parts, int part,
                                     const std::string& opening, bool& stored);
    // Builds the missing parts at once, one builder process per core, when there are several and
    // a cache folder to keep them; the parts built and stored, nullopt when no process ran.
    std::optional<std::vector<int>> build_in_processes(const ProgramParts& parts,
                                                       const std::vector<int>& missing,
                                                       const PartsDone& done);
    // Builds here the missing parts not in `built`, reporting each after those; whether every
    // one's file was written.
    bool build_rest_here(const ProgramParts& parts, const std::vector<int>& missing,
                         const std::vector<int>& built, const std::string& opening,
                         const PartsDone& done);
};

} // namespace morvanta::impl
