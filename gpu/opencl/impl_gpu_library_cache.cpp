#include "gpu/opencl/impl_gpu_library_cache.h"

#include "core/states/hash.h"
#include "core/states/log_sink.h"
#include "gpu/opencl/check.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/device_info.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/program_source.h"
#include "gpu/opencl/quirks.h"
#include "platform/file_lock.h"
#include "platform/symbol_lookup.h"
#include "platform/utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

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

// The cache file: a 32-byte header (magic, binary length, FNV-1a-64 of the binary, identity
// length), the build identity, then the binary. Drivers do not survive a damaged binary (one
// crashes on a truncated file), so nothing that fails these checks reaches them; a file of
// another identity (driver, options, platform) is not used either.
constexpr char kMagic[8] = {'M', 'V', 'N', 'T', 'C', 'L', 'B', '2'};
constexpr std::size_t kHeaderSize = 32;

std::uint64_t binary_hash(const unsigned char* bytes, std::size_t length) {
    return fnv1a_64(std::string_view(reinterpret_cast<const char*>(bytes), length));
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

// The binary of a cache file; empty when the file is foreign, truncated, damaged or was built
// for another identity.
std::vector<unsigned char> unframed(const std::vector<unsigned char>& file,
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
    return {file.begin() + static_cast<std::ptrdiff_t>(start), file.end()};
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

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program of a cache file, or empty when the driver refuses the file (foreign, truncated,
// from another driver); build failures of a refused binary are not the text's fault.
opencl::ProgramHandle program_from_binary(opencl::Context& context,
                                          const std::vector<unsigned char>& binary) {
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

} // namespace

GPULibraryCache::GPULibraryCache(opencl::Context& view)
    : context(view) {}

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
    cl_int status = CL_SUCCESS;
    cl_platform_id platform = nullptr;
    status =
        clGetDeviceInfo(context.device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
    opencl::check(status, "clGetDeviceInfo", "Unable to get the OpenCL platform");
    // Everything the binary depends on, in full: a cache file of any other tuple is rebuilt.
    std::string identity = "text " + hash_to_hex(fnv1a_64(text), true) + "\noptions " +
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
    // Each texture storage and each CPU variant compiles the text into another program, so each
    // keeps its own file and a process of another one does not replace it.
    const std::string storage =
        opencl::texture_storage_option(opencl::texture_storage(context.device));
    std::string keyed = storage.empty() ? text : text + "\n" + storage;
    if (const std::string variant = driver_variant(); !variant.empty()) {
        keyed += "\n" + variant;
    }
    return hash_to_hex(fnv1a_64(keyed), true) + "_" + hash_to_hex(fnv1a_64(device_name()), false);
}

std::string GPULibraryCache::cache_file_path(const std::string& text) {
    const ProgramSource source = program_source();
    const std::string folder = source.cache_folder ? source.cache_folder() : std::string();
    return folder.empty() ? std::string() : folder + "/" + cache_file_name(text);
}

bool GPULibraryCache::has_cache(const std::string& text) {
    if (!context.device) {
        return false;
    }
    const std::string program_text = text.empty() ? embedded_source_by_name("") : text;
    // The header and identity only: reading a whole binary to answer this would cost a start.
    std::ifstream in(cache_file_path(program_text), std::ios::binary);
    const std::string identity = build_identity(program_text);
    std::vector<unsigned char> head(kHeaderSize + identity.size());
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return file_identity(head) == identity;
}

bool GPULibraryCache::compile(const std::string& text) {
    if (!context.device) {
        return false;
    }
    const std::string program_text = text.empty() ? embedded_source_by_name("") : text;
    // The path hashes the whole text: worked out once.
    const std::string path = cache_file_path(program_text);
    const std::lock_guard building(build_lock(path));
    const BuildTurn turn(path);
    // Built meanwhile by a thread or process that needed the program first.
    if (has_cache(program_text)) {
        return true;
    }
    const opencl::ProgramHandle program = program_from_text(context.context, program_text);
    build(program.get(), context.device, "Unable to build OpenCL program from: '");
    log_line(LogLevel::info, "[GPU]", "Built the OpenCL program from its text");
    const bool written =
        write_atomically(path, build_identity(program_text), program_binary(program.get()));
    if (!written) {
        log_line(LogLevel::warning, "[GPU]", "Could not write the OpenCL program cache: " + path);
    }
    return written;
}

opencl::ProgramHandle GPULibraryCache::create_program(const std::string& text,
                                                      const std::string& library_path,
                                                      const std::string& kernel_name) {
    const std::string path = cache_file_path(text);
    const std::string identity = build_identity(text);
    const auto cached = [&]() -> opencl::ProgramHandle {
        if (std::ifstream(path, std::ios::binary).is_open()) {
            if (opencl::ProgramHandle program =
                    program_from_binary(context, unframed(read_file(path), identity))) {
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
    const std::lock_guard building(build_lock(path));
    const BuildTurn turn(path);
    // Built meanwhile by another thread or process.
    if (opencl::ProgramHandle program = cached()) {
        return program;
    }
    // The first start builds once: the binary of this build is what gets cached.
    opencl::ProgramHandle program = program_from_text(context.context, text);
    build(program.get(), context.device,
          "Unable to build OpenCL program from: '" + library_path + "' on: " + kernel_name);
    log_line(LogLevel::info, "[GPU]", "Built the OpenCL program from its text");
    if (!write_atomically(path, identity, program_binary(program.get()))) {
        log_line(LogLevel::warning, "[GPU]", "Could not write the OpenCL program cache: " + path);
    }
    return program;
}

std::string GPULibraryCache::embedded_source_by_name(const std::string& name) {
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
    return program_source().texture_layer +
           std::string(static_cast<const char*>(source.address),
                       *static_cast<const std::uint32_t*>(length.address));
}

} // namespace morvanta::impl
