// gpu_program_builder PLATFORM DEVICE OPTIONS TEXT BINARY: builds the program text of file TEXT
// with OPTIONS for the device of that platform and device name and writes its binary to file
// BINARY. The driver compiles one program at a time per process, so a program built in parts
// builds them in processes of this tool, one per core. Exit status 0 on success; the build log
// goes to the standard error.
#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/device_info.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

cl_device_id find_device(const std::string& platform_name, const std::string& device_name) {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) {
        return nullptr;
    }
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_uint devices = 0;
        cl_int status = CL_SUCCESS;
        if (morvanta::opencl::platform_string(platform, CL_PLATFORM_NAME, status) !=
                platform_name ||
            clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) != CL_SUCCESS) {
            continue;
        }
        std::vector<cl_device_id> ids(devices);
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, devices, ids.data(), nullptr);
        for (cl_device_id device : ids) {
            if (morvanta::opencl::device_string(device, CL_DEVICE_NAME, status).substr(0, 1023) ==
                device_name) {
                return device;
            }
        }
    }
    return nullptr;
}

int build(cl_device_id device, const std::string& options, const std::string& text,
          const char* output) {
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) {
        std::fprintf(stderr, "clCreateContext failed: %d\n", status);
        return 3;
    }
    const char* source = text.c_str();
    const std::size_t length = text.size();
    cl_program program = clCreateProgramWithSource(context, 1, &source, &length, &status);
    if (status == CL_SUCCESS) {
        status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
    }
    if (status != CL_SUCCESS) {
        std::size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string log(size, '\0');
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
        std::fprintf(stderr, "build failed (%d): %s\n", status, log.c_str());
        return 4;
    }
    std::size_t size = 0;
    status = clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr);
    std::vector<unsigned char> binary(size);
    unsigned char* pointer = binary.data();
    if (status == CL_SUCCESS) {
        status = clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof pointer, &pointer, nullptr);
    }
    if (status != CL_SUCCESS || binary.empty()) {
        std::fprintf(stderr, "no program binary: %d\n", status);
        return 5;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(binary.data()),
              static_cast<std::streamsize>(binary.size()));
    out.close();
    // The driver's objects are left to the process's end: it is about to exit.
    return out ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PLATFORM DEVICE OPTIONS TEXT BINARY\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[4], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[4]);
        return 2;
    }
    const cl_device_id device = find_device(argv[1], argv[2]);
    if (!device) {
        std::fprintf(stderr, "no device '%s' on platform '%s'\n", argv[2], argv[1]);
        return 3;
    }
    return build(device, argv[3], text, argv[5]);
}
