/*
 * Decides per device how kernels are compiled and where textures live, and rewrites PoCL program
 * binaries. build_options joins the language standard, the common flags and, for buffer storage, a
 * macro definition; the standard rests on offers_opencl_c and the storage on an environment
 * override or the device type. The binary rewrite stands apart and works on bytes alone, without
 * asking a device.
 */
#include "gpu/opencl/quirks.h"

#include "gpu/opencl/device_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace morvanta::opencl {

// Looks for an exact version, not a minimum. A version list, where the device gives one, is final;
// the version string is consulted only when the list query fails or returns less than one entry.
bool offers_opencl_c(cl_device_id device, int major, int minor) {
    size_t size = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0, nullptr, &size) == CL_SUCCESS &&
        size >= sizeof(cl_name_version)) {
        std::vector<cl_name_version> versions(size / sizeof(cl_name_version));
        if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, size, versions.data(),
                            nullptr) == CL_SUCCESS) {
            for (const cl_name_version& version : versions) {
                if (CL_VERSION_MAJOR(version.version) == static_cast<cl_version>(major) &&
                    CL_VERSION_MINOR(version.version) == static_cast<cl_version>(minor)) {
                    return true;
                }
            }
            return false;
        }
    }
    // Before 3.0: "OpenCL C <major>.<minor> <vendor text>", the highest version offered.
    cl_int status = CL_SUCCESS;
    const std::string text = device_string(device, CL_DEVICE_OPENCL_C_VERSION, status);
    // rfind with position 0 is a prefix test. The string names a single version, so a device
    // reporting "OpenCL C 2.0 ..." yields false for 1.2 here.
    return status == CL_SUCCESS &&
           text.rfind("OpenCL C " + std::to_string(major) + "." + std::to_string(minor), 0) == 0;
}

// The order decides: a device listing 1.2, 2.0 and 3.0 gets CL2.0, and CL3.0 is chosen only where
// 2.0 is not offered. CL1.2 is the fallback and is not checked against the device.
std::string language_option(cl_device_id device) {
    if (offers_opencl_c(device, 2, 0)) {
        return "-cl-std=CL2.0";
    }
    if (offers_opencl_c(device, 3, 0)) {
        return "-cl-std=CL3.0";
    }
    return "-cl-std=CL1.2";
}

namespace {

std::optional<TextureStorage> forced_texture_storage() {
    // The environment is read once, at the first call, so later changes to the variable have no
    // effect. Unset or any other text, "Images" included, means no override.
    static const std::optional<TextureStorage> forced = []() -> std::optional<TextureStorage> {
        const char* value = std::getenv("MVNT_TEXTURE_STORAGE");
        const std::string_view text = value ? value : "";
        if (text == "images") {
            return TextureStorage::images;
        }
        if (text == "buffers") {
            return TextureStorage::buffers;
        }
        return std::nullopt;
    }();
    return forced;
}

} // namespace

TextureStorage texture_storage(cl_device_id device) {
    // The override wins for every device, before the driver is asked anything.
    if (const std::optional<TextureStorage> forced = forced_texture_storage()) {
        return *forced;
    }
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
        return TextureStorage::images;
    }
    // The device type is a bit field, so the CPU bit is masked out rather than compared: a CPU
    // that is also the default device still counts.
    return (type & CL_DEVICE_TYPE_CPU) != 0 ? TextureStorage::buffers : TextureStorage::images;
}

std::string texture_storage_option(TextureStorage storage) {
    return storage == TextureStorage::buffers ? "-D MVNT_TEXTURE_BUFFERS" : "";
}

bool keeps_kernel_dispatches_on_one_queue(cl_device_id device) {
    static std::mutex lock;
    static std::map<cl_device_id, bool> known;
    // Held through the queries as well, so each device is examined once even when threads ask
    // together. A failed query is remembered as false.
    const std::lock_guard hold(lock);
    const auto found = known.find(device);
    if (found != known.end()) {
        return found->second;
    }
    cl_device_type type = 0;
    cl_int status = clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
    // Settled before status is reused for the version query below.
    const bool cpu = status == CL_SUCCESS && (type & CL_DEVICE_TYPE_CPU) != 0;
    const std::string version = device_string(device, CL_DEVICE_VERSION, status);
    const bool affected = cpu && status == CL_SUCCESS && version.find("PoCL") != std::string::npos;
    known.emplace(device, affected);
    return affected;
}

std::string build_options(cl_device_id device) {
    std::string options = language_option(device) + " " + kProgramBuildFlags;
    const std::string storage = texture_storage_option(texture_storage(device));
    if (!storage.empty()) {
        options += " " + storage;
    }
    return options;
}

namespace {

// Starts at the highest byte and shifts downwards: bytes 2C 01 give 0x012C, which is 300. The
// caller must ensure that at + size lies within the span.
std::uint64_t little_endian(std::span<const unsigned char> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

} // namespace

// Renames the first root entry's file and the program's folder in a copy of the same length. Both
// replacements are as long as what they overwrite, so no size field or offset changes. A layout
// that differs from the expected one gives nullopt.
std::optional<std::vector<unsigned char>>
binary_without_bitcode(std::span<const unsigned char> binary) {
    // Version 9: magic, device id, version, kernel count, flags, root entries, then the program's
    // folder ("XX/" and 37 letters A-P, NUL-ended), then each root entry as its size and files
    // (name length, name, content length, content).
    constexpr std::string_view kMagic{"poclbin\0", 8};
    constexpr std::size_t kVersionAt = 16;
    constexpr std::size_t kFlagsAt = 24;
    constexpr std::size_t kRootEntriesAt = 32;
    constexpr std::size_t kFolderAt = 36;
    constexpr std::size_t kFolderLength = 40;
    constexpr std::uint64_t kProgramScopeVariables = 1U << 1U;
    constexpr std::string_view kBitcode = "/program.bc";
    constexpr std::string_view kKeptAs = "/bitcode.bc";
    static_assert(kBitcode.size() == kKeptAs.size());
    // 36 + 40 + 1 puts the first entry at 77; its 8-byte size and 4-byte name length put the name
    // at 89.
    const std::size_t entry_at = kFolderAt + kFolderLength + 1;
    const std::size_t name_at = entry_at + 8 + 4;
    // The size test must come first: it requires 104 bytes (89 + 11 + 4), which covers each
    // fixed-position read here and below.
    if (binary.size() < name_at + kBitcode.size() + 4 ||
        std::memcmp(binary.data(), kMagic.data(), kMagic.size()) != 0 ||
        little_endian(binary, kVersionAt, 4) != 9 ||
        (little_endian(binary, kFlagsAt, 8) & kProgramScopeVariables) != 0 ||
        little_endian(binary, kRootEntriesAt, 4) == 0 || binary[kFolderAt + 2] != '/' ||
        binary[kFolderAt + kFolderLength] != 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kFolderLength; ++i) {
        const unsigned char letter = binary[kFolderAt + i];
        if (i != 2 && (letter < 'A' || letter > 'P')) {
            return std::nullopt;
        }
    }
    const std::uint64_t name_length = little_endian(binary, entry_at + 8, 4);
    const std::uint64_t content_length = little_endian(binary, name_at + kBitcode.size(), 4);
    if (name_length != kBitcode.size() ||
        std::memcmp(binary.data() + name_at, kBitcode.data(), kBitcode.size()) != 0 ||
        little_endian(binary, entry_at, 8) != 4 + name_length + 4 + content_length ||
        name_at + kBitcode.size() + 4 + content_length > binary.size()) {
        return std::nullopt;
    }
    std::vector<unsigned char> result(binary.begin(), binary.end());
    std::memcpy(result.data() + name_at, kKeptAs.data(), kKeptAs.size());
    // Another folder of letters A-P: the full build's folder holds the bitcode under its own name.
    for (std::size_t i = 0; i < kFolderLength; ++i) {
        if (i != 2) {
            // XOR with 5 maps 0-15 onto itself and changes every value: A (0) becomes F (5), P
            // (15) becomes K (10). The result is therefore always a valid, different folder, and
            // the same for the same input.
            result[kFolderAt + i] =
                static_cast<unsigned char>('A' + ((result[kFolderAt + i] - 'A') ^ 5));
        }
    }
    return result;
}

} // namespace morvanta::opencl
