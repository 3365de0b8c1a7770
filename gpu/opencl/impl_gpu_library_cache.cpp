#include "gpu/opencl/impl_gpu_library_cache.h"

#include "core/states/hash.h"
#include "core/states/log_sink.h"
#include "gpu/opencl/check.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/device_info.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/quirks.h"
#include "platform/file_lock.h"
#include "platform/symbol_lookup.h"
#include "platform/utils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvanta::impl {
namespace {

const char* const kCreateFailure = "Unable to create OpenCL program from exampleKernel";

std::string build_log(cl_program program, cl_device_id device) {
    size_t size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    if (size > 0) {
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    }
    const std::string reported = std::to_string(size);
    log.resize(std::min(log.size(), log.find('\0')));
    return ": \n[" + reported + "] " + log;
}

// Builds for the device; on failure throws `opening` followed by the log.
void build(cl_program program, cl_device_id device, const std::string& opening) {
    const std::string options = opencl::build_options(device);
    const cl_int status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
    opencl::check(status, "clBuildProgram", [&] { return opening + build_log(program, device); });
}

opencl::ProgramHandle program_from_text(cl_context context, const std::string& text) {
    const char* source = text.c_str();
    const size_t length = text.size();
    cl_int status = CL_SUCCESS;
    opencl::ProgramHandle program(clCreateProgramWithSource(context, 1, &source, &length, &status));
    opencl::check(status, "clCreateProgramWithSource", kCreateFailure);
    return program;
}

std::vector<unsigned char> program_binary(cl_program program) {
    cl_uint devices = 0;
    cl_int status =
        clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof devices, &devices, nullptr);
    if (status == CL_SUCCESS && devices == 0) {
        status = CL_INVALID_PROGRAM;
    }
    opencl::check(status, "clGetProgramInfo", "Unable to get CL_PROGRAM_NUM_DEVICES");
    std::vector<size_t> sizes(devices);
    status = clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t),
                              sizes.data(), nullptr);
    opencl::check(status, "clGetProgramInfo", "Unable to get CL_PROGRAM_BINARY_SIZES");
    std::vector<std::vector<unsigned char>> binaries(devices);
    std::vector<unsigned char*> pointers(devices);
    for (cl_uint i = 0; i < devices; ++i) {
        binaries[i].resize(sizes[i]);
        pointers[i] = binaries[i].data();
    }
    status = clGetProgramInfo(program, CL_PROGRAM_BINARIES,
                              pointers.size() * sizeof(unsigned char*), pointers.data(), nullptr);
    opencl::check(status, "clGetProgramInfo", "Unable to get CL_PROGRAM_BINARIES");
    return std::move(binaries.front());
}

// The cache file: a 32-byte header (magic, binary length, checksum of the binary, identity
// length), the build identity, then the binary. Drivers do not survive a damaged binary (one
// crashes on a truncated file), so nothing that fails these checks reaches them; a file of
// another identity (driver, options, platform) is not used either.
constexpr char kMagic[8] = {'M', 'V', 'N', 'T', 'C', 'L', 'B', '3'};
constexpr std::size_t kHeaderSize = 32;

// FNV-1a-64 steps over 8-byte words in four lanes, then over the lanes and the tail's bytes:
// each step is a bijection of its lane, so a changed word always changes its lane's sum. A
// start checks every part's binary (12 MB), which byte by byte took 15-20 ms of it.
std::uint64_t binary_hash(const unsigned char* bytes, std::size_t length) {
    std::uint64_t lanes[4] = {kFnv1a64OffsetBasis, kFnv1a64OffsetBasis + 1, kFnv1a64OffsetBasis + 2,
                              kFnv1a64OffsetBasis + 3};
    std::size_t at = 0;
    for (; at + sizeof lanes <= length; at += sizeof lanes) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + at + lane * sizeof word, sizeof word);
            lanes[lane] = (lanes[lane] ^ word) * kFnv1a64Prime;
        }
    }
    const std::uint64_t hash =
        fnv1a_64(std::string_view(reinterpret_cast<const char*>(lanes), sizeof lanes));
    return fnv1a_64_continued(
        hash, std::string_view(reinterpret_cast<const char*>(bytes) + at, length - at));
}

std::vector<unsigned char> framed(const std::string& identity,
                                  const std::vector<unsigned char>& binary) {
    std::vector<unsigned char> file(kHeaderSize + identity.size() + binary.size());
    const std::uint64_t length = binary.size();
    const std::uint64_t hash = binary_hash(binary.data(), binary.size());
    const std::uint64_t identity_length = identity.size();
    std::memcpy(file.data(), kMagic, 8);
    std::memcpy(file.data() + 8, &length, 8);
    std::memcpy(file.data() + 16, &hash, 8);
    std::memcpy(file.data() + 24, &identity_length, 8);
    std::copy(identity.begin(), identity.end(), file.begin() + kHeaderSize);
    std::copy(binary.begin(), binary.end(),
              file.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + identity.size()));
    return file;
}

// The identity a file was built for; nullopt when the header is foreign or cut short.
std::optional<std::string> file_identity(const std::vector<unsigned char>& file) {
    if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, 8) != 0) {
        return std::nullopt;
    }
    std::uint64_t identity_length = 0;
    std::memcpy(&identity_length, file.data() + 24, 8);
    if (identity_length > file.size() - kHeaderSize) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(file.data()) + kHeaderSize, identity_length);
}

// The binary within a cache file; empty when the file is foreign, truncated, damaged or was
// built for another identity.
std::span<const unsigned char> unframed(const std::vector<unsigned char>& file,
                                        const std::string& identity) {
    if (file_identity(file) != identity) {
        return {};
    }
    const std::size_t start = kHeaderSize + identity.size();
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    std::memcpy(&length, file.data() + 8, 8);
    std::memcpy(&hash, file.data() + 16, 8);
    if (length == 0 || length != file.size() - start ||
        hash != binary_hash(file.data() + start, file.size() - start)) {
        return {};
    }
    return std::span<const unsigned char>(file).subspan(start);
}

// Written beside the target under a name of its own and renamed over it.
bool write_atomically(const std::string& path, const std::string& identity,
                      const std::vector<unsigned char>& binary) {
    if (binary.empty()) {
        return false;
    }
    const std::vector<unsigned char> bytes = framed(identity, binary);
    std::random_device random;
    const std::string temporary =
        path + ".tmp-" + hash_to_hex((std::uint64_t(random()) << 32) | random(), true);
    return utils::replace_file(path, temporary,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                bytes.size())) == utils::ReplaceFailure::none;
}

// The whole file in one read (a start reads every part's binary): nullopt when there is no
// file, empty when it could not be read.
std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
    if (!in.seekg(0) || !in.read(reinterpret_cast<char*>(bytes.data()),
                                 static_cast<std::streamsize>(bytes.size()))) {
        bytes.clear();
    }
    return bytes;
}

// The program of a driver binary, or empty when the driver refuses it.
opencl::ProgramHandle program_from_driver_binary(opencl::Context& context,
                                                 std::span<const unsigned char> binary) {
    if (binary.empty()) {
        return {};
    }
    const unsigned char* bytes = binary.data();
    const size_t length = binary.size();
    cl_int binary_status = CL_SUCCESS;
    cl_int status = CL_SUCCESS;
    opencl::ProgramHandle program(clCreateProgramWithBinary(
        context.context, 1, &context.device, &length, &bytes, &binary_status, &status));
    if (status != CL_SUCCESS || binary_status != CL_SUCCESS) {
        return {};
    }
    const std::string options = opencl::build_options(context.device);
    if (clBuildProgram(program.get(), 1, &context.device, options.c_str(), nullptr, nullptr) !=
        CL_SUCCESS) {
        return {};
    }
    return program;
}

// The program of a cache file, or empty when the driver refuses the file (foreign, truncated,
// from another driver); build failures of a refused binary are not the text's fault. Loaded
// without its bitcode where the driver's layout allows, else as it is.
opencl::ProgramHandle program_from_binary(opencl::Context& context,
                                          std::span<const unsigned char> binary) {
    if (const std::optional<std::vector<unsigned char>> lighter =
            opencl::binary_without_bitcode(binary)) {
        if (opencl::ProgramHandle program = program_from_driver_binary(context, *lighter)) {
            return program;
        }
    }
    return program_from_driver_binary(context, binary);
}

// One build of a program text at a time in the process, which the others wait for and then load
// from the cache it wrote: a driver's per-kernel caches are shared by every context, and a binary
// taken from one build while another context builds or runs the same kernels corrupts them.
std::mutex& build_lock(const std::string& path) {
    static std::mutex table_lock;
    static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>();
    const std::lock_guard lock(table_lock);
    std::unique_ptr<std::mutex>& slot = (*locks)[path];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

// The builds of one cache folder take turns across processes too (two editors started at once):
// two cold builds of one program read each other's half-written entries of the driver's own
// kernel cache and abort. Taken after build_lock, so threads wait on the mutex first.
class BuildTurn {
public:
    explicit BuildTurn(const std::string& cache_path) {
        if (!cache_path.empty()) {
            m_lock.emplace(std::filesystem::path(cache_path).parent_path().string() + ".lock");
        }
    }

private:
    std::optional<utils::ExclusiveFileLock> m_lock;
};

std::string part_label(int part, int count) {
    return count > 1 ? " (part " + std::to_string(part + 1) + " of " + std::to_string(count) + ")"
                     : std::string();
}

// Split texts by their hash: a program's parts are asked for at every kernel's first creation.
// The program's hash is known, so its text is not hashed again at each. A split balanced by
// costs is kept apart from one by length: they name other parts.
std::shared_ptr<const ProgramParts>
parts_of(const std::string& text, std::optional<std::uint64_t> text_hash, const BuildCosts* costs) {
    static std::mutex lock;
    static auto* known = new std::map<std::tuple<std::uint64_t, std::size_t, const BuildCosts*>,
                                      std::shared_ptr<const ProgramParts>>();
    const std::tuple key{text_hash ? *text_hash : fnv1a_64(text), text.size(), costs};
    const std::lock_guard guard(lock);
    std::shared_ptr<const ProgramParts>& slot = (*known)[key];
    if (!slot) {
        // Tests make many small texts: the few the editor has stay, the rest are split again.
        if (known->size() > 64) {
            known->clear();
            return std::make_shared<const ProgramParts>(text, ProgramParts::kParts, costs);
        }
        slot = std::make_shared<const ProgramParts>(text, ProgramParts::kParts, costs);
    }
    return slot;
}

// Stands for a null program: no text, no texture layer, no cache folder.
std::shared_ptr<const ProgramSource> or_empty(std::shared_ptr<const ProgramSource> program) {
    return program ? std::move(program) : std::make_shared<const ProgramSource>();
}

// The builder tool beside the running program, else the one of this build tree.
std::string builder_path() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "gpu_program_builder";
        if (std::filesystem::is_regular_file(beside, error)) {
            return beside.string();
        }
    }
#ifdef MVNT_PROGRAM_BUILDER
    if (std::filesystem::is_regular_file(MVNT_PROGRAM_BUILDER, error)) {
        return MVNT_PROGRAM_BUILDER;
    }
#endif
    return {};
}

// The cores this process may run on (a `taskset` narrows them), at least one.
std::size_t usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The builders' locks of this user, in a folder only they may write.
std::filesystem::path builders_folder() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("morvanta-program-builders-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string builder_slots_prefix() {
    return (builders_folder() / "slot-").string();
}

// Builds of one part take turns across every process of this user, whichever data root keeps its
// cache (test processes, editors started on another root): the driver's kernel cache is the
// user's, and two cold builds of one program in it at once break it. The cache file's name keys
// the part by text, storage, variant and device.
std::string part_turn_path(const std::string& cache_path) {
    return (builders_folder() / ("part-" + std::filesystem::path(cache_path).filename().string()))
        .string();
}

std::string temporary_path(const char* what) {
    std::random_device random;
    return (std::filesystem::temp_directory_path() /
            ("morvanta-program-" + hash_to_hex((std::uint64_t(random()) << 32) | random(), true) +
             what))
        .string();
}

// The binary the builder tool made of the text in a process of its own; empty when it failed
// (the caller then builds here, which reports why).
std::vector<unsigned char> build_in_process_of(const std::string& tool, const std::string& platform,
                                               const std::string& device,
                                               const std::string& options, const std::string& text,
                                               double& cpu_seconds) {
    const std::string input = temporary_path(".cl");
    const std::string output = temporary_path(".bin");
    std::vector<unsigned char> binary;
    if (std::ofstream(input, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()))) {
        std::vector<std::string> arguments{tool, platform, device, options, input, output};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        int status = 0;
        if (posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            struct rusage usage {};
            while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            cpu_seconds =
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                binary = read_file(output).value_or(std::vector<unsigned char>());
            } else {
                log_line(LogLevel::warning, "[GPU]",
                         WIFSIGNALED(status)
                             ? "A program builder process ended by signal " +
                                   std::to_string(WTERMSIG(status))
                             : "A program builder process failed with exit status " +
                                   std::to_string(WEXITSTATUS(status)));
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    std::error_code error;
    std::filesystem::remove(input, error);
    std::filesystem::remove(output, error);
    return binary;
}

} // namespace

GPULibraryCache::GPULibraryCache(opencl::Context& view,
                                 std::shared_ptr<const ProgramSource> program)
    : context(view)
    , m_program(or_empty(std::move(program))) {}

const BuildCosts* GPULibraryCache::costs_of(const std::string& text,
                                            std::uint64_t text_hash) const {
    return m_program->hash == text_hash && m_program->text.size() == text.size()
               ? &m_program->build_costs
               : nullptr;
}

std::shared_ptr<const ProgramParts>
GPULibraryCache::parts_of_text(const std::string& text, std::optional<std::uint64_t> text_hash) {
    const std::uint64_t hash = text_hash ? *text_hash : fnv1a_64(text);
    return parts_of(text, hash, costs_of(text, hash));
}

std::string GPULibraryCache::device_name() {
    cl_int status = CL_SUCCESS;
    std::string name = opencl::device_string(context.device, CL_DEVICE_NAME, status);
    context.last_error = status;
    // The name as a 1024-byte buffer holds it: the file names of existing caches depend on it.
    return name.substr(0, 1023);
}

std::string GPULibraryCache::driver_variant() {
    std::string variant;
    for (const char* name : {"POCL_LLVM_CPU_NAME", "POCL_KERNELLIB_NAME"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            variant += std::string(variant.empty() ? "" : " ") + name + "=" + value;
        }
    }
    return variant;
}

std::string GPULibraryCache::build_identity(const std::string& text) {
    return identity_of(fnv1a_64(text));
}

std::string GPULibraryCache::identity_of(std::uint64_t text_hash) {
    cl_int status = CL_SUCCESS;
    cl_platform_id platform = nullptr;
    status =
        clGetDeviceInfo(context.device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
    opencl::check(status, "clGetDeviceInfo", "Unable to get the OpenCL platform");
    // Everything the binary depends on, in full: a cache file of any other tuple is rebuilt.
    std::string identity = "text " + hash_to_hex(text_hash, true) + "\noptions " +
                           opencl::build_options(context.device);
    identity += "\nplatform " + opencl::platform_string(platform, CL_PLATFORM_VERSION, status);
    identity += "\ndriver " + opencl::device_string(context.device, CL_DRIVER_VERSION, status);
    identity += "\ndevice " + opencl::device_string(context.device, CL_DEVICE_NAME, status);
    identity += "\nvendor " + opencl::device_string(context.device, CL_DEVICE_VENDOR, status);
    if (const std::string variant = driver_variant(); !variant.empty()) {
        identity += "\nvariant " + variant;
    }
    context.last_error = status;
    opencl::check(status, "clGetDeviceInfo", "Unable to get the OpenCL device's identity");
    return identity;
}

std::string GPULibraryCache::cache_file_name(const std::string& text) {
    return file_name_of(fnv1a_64(text));
}

std::string GPULibraryCache::file_name_of(std::uint64_t text_hash) {
    // Each texture storage and each CPU variant compiles the text into another program, so each
    // keeps its own file and a process of another one does not replace it.
    const std::string storage =
        opencl::texture_storage_option(opencl::texture_storage(context.device));
    std::uint64_t keyed =
        storage.empty() ? text_hash : fnv1a_64_continued(text_hash, "\n" + storage);
    if (const std::string variant = driver_variant(); !variant.empty()) {
        keyed = fnv1a_64_continued(keyed, "\n" + variant);
    }
    return hash_to_hex(keyed, true) + "_" + hash_to_hex(fnv1a_64(device_name()), false);
}

std::string GPULibraryCache::cache_file_path(const std::string& text) {
    return file_path_of(fnv1a_64(text));
}

std::string GPULibraryCache::file_path_of(std::uint64_t text_hash) {
    const std::string folder = m_program->cache_folder ? m_program->cache_folder() : std::string();
    return folder.empty() ? std::string() : folder + "/" + file_name_of(text_hash);
}

std::uint64_t GPULibraryCache::part_key(const std::string& text, const std::string& kernel,
                                        std::optional<std::uint64_t> text_hash,
                                        const BuildCosts* costs) {
    const std::uint64_t hash = text_hash ? *text_hash : fnv1a_64(text);
    const std::shared_ptr<const ProgramParts> parts = parts_of(text, hash, costs);
    return fnv1a_64(std::to_string(hash) + " " + std::to_string(text.size()) + " " +
                    std::to_string(parts->part_of(kernel)));
}

std::shared_ptr<const ProgramParts> GPULibraryCache::split(const std::string& text,
                                                           const BuildCosts* costs) {
    return parts_of(text, std::nullopt, costs);
}

std::vector<std::string> GPULibraryCache::kernel_of_each_part(
    const std::string& text, std::optional<std::uint64_t> text_hash, const BuildCosts* costs) {
    const std::shared_ptr<const ProgramParts> parts = parts_of(text, text_hash, costs);
    std::vector<std::string> names;
    for (int part = 0; part < parts->count(); ++part) {
        const std::vector<std::string> kernels = parts->kernels(part);
        if (!kernels.empty()) {
            names.push_back(kernels.front());
        }
    }
    return names;
}

bool GPULibraryCache::has_part_cache(std::uint64_t part_hash) {
    // The header and identity only: reading a whole binary to answer this would cost a start.
    std::ifstream in(file_path_of(part_hash), std::ios::binary);
    const std::string identity = identity_of(part_hash);
    std::vector<unsigned char> head(kHeaderSize + identity.size());
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return file_identity(head) == identity;
}

std::vector<int> GPULibraryCache::missing_parts(const ProgramParts& parts) {
    std::vector<int> missing;
    for (int part = 0; part < parts.count(); ++part) {
        if (!has_part_cache(parts.text_hash(part))) {
            missing.push_back(part);
        }
    }
    return missing;
}

bool GPULibraryCache::has_cache(const std::string& text) {
    if (!context.device) {
        return false;
    }
    const std::string program_text = text.empty() ? embedded_source_by_name("") : text;
    return missing_parts(*parts_of_text(program_text, std::nullopt)).empty();
}

opencl::ProgramHandle GPULibraryCache::build_here(const ProgramParts& parts, int part,
                                                  const std::string& opening, bool& stored) {
    const std::string text = parts.text(part);
    const std::string path = file_path_of(parts.text_hash(part));
    opencl::ProgramHandle program = program_from_text(context.context, text);
    {
        std::optional<utils::ExclusiveFileLock> turn;
        if (!path.empty()) {
            turn.emplace(part_turn_path(path));
        }
        build(program.get(), context.device, opening);
    }
    log_line(LogLevel::info, "[GPU]",
             "Built the OpenCL program from its text" + part_label(part, parts.count()));
    stored =
        write_atomically(path, identity_of(parts.text_hash(part)), program_binary(program.get()));
    if (!stored) {
        log_line(LogLevel::warning, "[GPU]", "Could not write the OpenCL program cache: " + path);
    }
    return program;
}

std::optional<std::vector<int>> GPULibraryCache::build_in_processes(const ProgramParts& parts,
                                                                    const std::vector<int>& missing,
                                                                    const PartsDone& done) {
    const std::string tool = builder_path();
    const std::string first = file_path_of(parts.text_hash(0));
    if (tool.empty() || missing.size() < 2 || first.empty()) {
        return std::nullopt;
    }
    // What the processes build reaches this one through the cache folder only.
    const std::filesystem::path folder = std::filesystem::path(first).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (::access(folder.c_str(), W_OK) != 0) {
        return std::nullopt;
    }
    cl_int status = CL_SUCCESS;
    cl_platform_id platform = nullptr;
    clGetDeviceInfo(context.device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
    const std::string platform_name = opencl::platform_string(platform, CL_PLATFORM_NAME, status);
    const std::string device = device_name();
    const std::string options = opencl::build_options(context.device);
    if (status != CL_SUCCESS) {
        return std::nullopt;
    }
    // The identities and paths are asked of the driver here, on one thread.
    struct Job {
        int part = 0;
        std::string text, path, identity;
        bool built = false;
    };
    std::vector<Job> jobs;
    for (int part : missing) {
        Job job{part, parts.text(part), {}, {}, false};
        job.path = file_path_of(parts.text_hash(part));
        job.identity = identity_of(parts.text_hash(part));
        jobs.push_back(std::move(job));
    }
    // Costliest first: a long part started last would end the wait alone on one core.
    std::stable_sort(jobs.begin(), jobs.end(), [&parts](const Job& a, const Job& b) {
        return parts.cost(a.part) > parts.cost(b.part);
    });
    // Builders of every process on this machine share its cores: test runs and editors started
    // at once would otherwise start cores x processes builders and run out of memory.
    const std::string slots = builder_slots_prefix();
    std::atomic<std::size_t> next{0};
    std::atomic<int> finished{0};
    std::mutex report;
    const auto work = [&] {
        for (std::size_t at = next++; at < jobs.size(); at = next++) {
            Job& job = jobs[at];
            double cpu_seconds = 0;
            std::vector<unsigned char> binary;
            const auto asked = std::chrono::steady_clock::now();
            auto began = asked;
            {
                // The part's turn before a slot: a slot's holder then never waits.
                const utils::ExclusiveFileLock turn(part_turn_path(job.path));
                const utils::FileLockSlot slot(slots, static_cast<int>(usable_cores()));
                began = std::chrono::steady_clock::now();
                binary = build_in_process_of(tool, platform_name, device, options, job.text,
                                             cpu_seconds);
            }
            job.built = write_atomically(job.path, job.identity, binary);
            if (job.built) {
                // The CPU and wall times tell which parts bound a cold start's wait, the wait
                // for a slot whether the builders outnumbered the cores.
                const auto ms = [](auto from, auto to) {
                    return std::to_string(
                               std::chrono::duration_cast<std::chrono::milliseconds>(to - from)
                                   .count()) +
                           " ms";
                };
                const auto ended = std::chrono::steady_clock::now();
                log_line(LogLevel::info, "[GPU]",
                         "Built the OpenCL program from its text" +
                             part_label(job.part, parts.count()) + " in a builder process, " +
                             std::to_string(static_cast<int>(cpu_seconds * 1000)) + " CPU-ms, " +
                             ms(began, ended) + " wall, after " + ms(asked, began) +
                             " waiting for a slot");
                // A failed builder's part is built and reported by the caller: counted here too,
                // the wait would hear of it twice.
                const std::lock_guard lock(report);
                if (done) {
                    done(++finished, static_cast<int>(missing.size()));
                }
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count = std::min(jobs.size(), usable_cores());
    for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::vector<int> built;
    for (const Job& job : jobs) {
        if (job.built) {
            built.push_back(job.part);
        }
    }
    return built;
}

bool GPULibraryCache::compile(const std::string& text, const PartsDone& done) {
    if (!context.device) {
        return false;
    }
    const std::string program_text = text.empty() ? embedded_source_by_name("") : text;
    const std::shared_ptr<const ProgramParts> parts = parts_of_text(program_text, std::nullopt);
    // The path hashes the whole text: worked out once.
    const std::string path = cache_file_path(program_text);
    const std::lock_guard building(build_lock(path));
    const BuildTurn turn(path);
    // Built meanwhile by a thread or process that needed the program first.
    const std::vector<int> missing = missing_parts(*parts);
    if (missing.empty()) {
        return true;
    }
    const int total = static_cast<int>(missing.size());
    if (done) {
        done(0, total);
    }
    const std::vector<int> built =
        build_in_processes(*parts, missing, done).value_or(std::vector<int>());
    return build_rest_here(*parts, missing, built, "Unable to build OpenCL program from: '", done);
}

bool GPULibraryCache::build_rest_here(const ProgramParts& parts, const std::vector<int>& missing,
                                      const std::vector<int>& built, const std::string& opening,
                                      const PartsDone& done) {
    bool stored = true;
    int finished = static_cast<int>(built.size());
    for (int part : missing) {
        if (std::find(built.begin(), built.end(), part) != built.end()) {
            continue;
        }
        bool written = false;
        build_here(parts, part, opening, written);
        stored = stored && written;
        if (done) {
            done(++finished, static_cast<int>(missing.size()));
        }
    }
    return stored;
}

opencl::ProgramHandle GPULibraryCache::create_program(const std::string& text,
                                                      const std::string& library_path,
                                                      const std::string& kernel_name,
                                                      std::optional<std::uint64_t> text_hash) {
    const std::shared_ptr<const ProgramParts> parts = parts_of_text(text, text_hash);
    const int part = parts->part_of(kernel_name);
    const std::string path = file_path_of(parts->text_hash(part));
    const std::string identity = identity_of(parts->text_hash(part));
    const auto cached = [&]() -> opencl::ProgramHandle {
        if (const std::optional<std::vector<unsigned char>> file = read_file(path)) {
            if (opencl::ProgramHandle program =
                    program_from_binary(context, unframed(*file, identity))) {
                return program;
            }
            log_line(LogLevel::info, "[GPU]",
                     "The OpenCL program cache is stale or damaged: " + path);
        }
        return {};
    };
    if (opencl::ProgramHandle program = cached()) {
        return program;
    }
    const std::string whole = cache_file_path(text);
    const std::lock_guard building(build_lock(whole));
    const BuildTurn turn(whole);
    // Built meanwhile by another thread or process.
    if (opencl::ProgramHandle program = cached()) {
        return program;
    }
    // The first start builds every part at once: the renders after it need most of them.
    const std::vector<int> missing = missing_parts(*parts);
    const std::string opening =
        "Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name;
    if (const std::optional<std::vector<int>> built = build_in_processes(*parts, missing, {})) {
        // Parts whose builder failed (killed or out of memory on a loaded machine) are built
        // here, so the first start still leaves every part cached.
        build_rest_here(*parts, missing, *built, opening, {});
        if (opencl::ProgramHandle program = cached()) {
            return program;
        }
    }
    bool stored = false;
    return build_here(*parts, part, opening, stored);
}

std::string GPULibraryCache::embedded_source_by_name(const std::string& name) const {
    std::string symbol = name;
    std::string length_symbol = name + "_len";
    for (std::string* text : {&symbol, &length_symbol}) {
        std::replace(text->begin(), text->end(), '.', '_');
        std::replace(text->begin(), text->end(), '/', '_');
    }
    const std::string opening = "could not find embedded opencl code for '" + name + "' error: ";
    const platform::Symbol source = platform::find_own_symbol(symbol);
    if (source.status == platform::SymbolStatus::module_unavailable) {
        throw std::runtime_error(opening + "embedding source is corrupted");
    }
    if (source.status != platform::SymbolStatus::found) {
        throw std::runtime_error(opening + "kernel source is not found");
    }
    const platform::Symbol length = platform::find_own_symbol(length_symbol);
    if (length.status != platform::SymbolStatus::found) {
        throw std::runtime_error(opening + "kernel source size is wrong");
    }
    return m_program->texture_layer +
           std::string(static_cast<const char*>(source.address),
                       *static_cast<const std::uint32_t*>(length.address));
}

} // namespace morvanta::impl
