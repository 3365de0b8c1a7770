// Test harness for the device library: finds the device, builds the program, moves data.
#include "tests/gpu/kernels/device_program.h"

#include "gpu/framework/shaders/embedded_program.h"
#include "gpu/opencl/quirks.h"
#include "tests/gpu/kernels/library_probes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvanta::test {
namespace {

// Test processes that build the same program at once race in the driver's own build cache (one
// can read an entry another is still writing and abort): they take turns per program text.
class BuildTurn {
public:
    // Blocks until this process holds the exclusive lock for the key. Two keys with the same hash
    // merely wait for each other. If the file cannot be opened, the build goes ahead without a
    // turn. O_CLOEXEC keeps programs started through exec from inheriting the descriptor and
    // holding the lock on.
    explicit BuildTurn(const std::string& key) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("morvanta-test-build-" + std::to_string(std::hash<std::string>{}(key)) + ".lock");
        m_fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        // A signal can interrupt the wait, so only EINTR repeats it; any other error ends the
        // loop.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the lock. The file stays in place, so later processes lock
    // the same one.
    ~BuildTurn() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time and give up the turn early.
    BuildTurn(const BuildTurn&) = delete;
    BuildTurn& operator=(const BuildTurn&) = delete;

private:
    int m_fd = -1;
};

// Returns the first device of the first platform that has one, of any type, or null. The language
// list and the constructor both use it, so they refer to the same choice.
cl_device_id first_device() {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) {
        return nullptr;
    }
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (auto platform : platforms) {
        cl_device_id device = nullptr;
        // A platform without devices returns an error here, which just moves the search on to the
        // next one.
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) == CL_SUCCESS) {
            return device;
        }
    }
    return nullptr;
}

} // namespace

std::vector<std::string> DeviceProgram::offered_languages() {
    std::vector<std::string> result;
    const cl_device_id device = first_device();
    if (device == nullptr) {
        return result;
    }
    // Yields options such as -cl-std=CL1.2, ready to be passed to get as the language.
    for (const auto& [major, minor] : {std::pair{1u, 2u}, std::pair{2u, 0u}, std::pair{3u, 0u}}) {
        if (opencl::offers_opencl_c(device, static_cast<int>(major), static_cast<int>(minor))) {
            result.push_back("-cl-std=CL" + std::to_string(major) + "." + std::to_string(minor));
        }
    }
    return result;
}

// Builds once per pair of language and storage and hands out the same object afterwards. The lock
// is held during the build, so a second thread waits instead of building again. Entries are never
// removed, so returned references stay valid.
const DeviceProgram& DeviceProgram::get(const std::string& language,
                                        std::optional<opencl::TextureStorage> storage) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::unique_ptr<DeviceProgram>> programs;
    const std::scoped_lock lock(mutex);
    // -1 marks a storage left to the device. A first request inserts a null pointer, which is what
    // the test below looks for.
    auto& program = programs[{language, storage ? static_cast<int>(*storage) : -1}];
    if (!program) {
        // A failed build is kept too: its error is returned on later calls without another
        // attempt.
        program.reset(new DeviceProgram(language, storage));
    }
    return *program;
}

// Each step needs the one before it, so the first failure is recorded in m_error and ends the
// setup. Callers have to check error(), or rely on run, which does.
DeviceProgram::DeviceProgram(const std::string& language,
                             std::optional<opencl::TextureStorage> storage) {
    m_device = first_device();
    if (m_device == nullptr) {
        m_error = "no OpenCL device: install the OpenCL device (./test.sh does)";
        return;
    }
    // The storage decides both the build option and how image and read_image lay out texels, so
    // the two sides cannot disagree.
    m_storage = storage ? *storage : opencl::texture_storage(m_device);
    std::string option = language;
    if (option.empty()) {
        option = opencl::language_option(m_device);
    }
    cl_int status = CL_SUCCESS;
    m_context = Context(clCreateContext(nullptr, 1, &m_device, nullptr, nullptr, &status));
    if (status != CL_SUCCESS) {
        m_error = "clCreateContext failed: " + std::to_string(status);
        return;
    }
    // With no properties given the queue runs in order, so a read enqueued after a kernel sees its
    // writes.
    m_queue =
        Queue(clCreateCommandQueueWithProperties(m_context.get(), m_device, nullptr, &status));
    if (status != CL_SUCCESS) {
        m_error = "clCreateCommandQueueWithProperties failed: " + std::to_string(status);
        return;
    }

    std::string text;
    loadEmbeddedKernelSource(text);
    std::string probes;
    loadLibraryProbeSource(probes);
    // The probes come after the library in one source text, so they can use what it declares. The
    // newline keeps the last line of one from running into the first of the other.
    text += "\n" + probes;
    const char* source = text.c_str();
    const std::size_t length = text.size();
    m_program = Program(clCreateProgramWithSource(m_context.get(), 1, &source, &length, &status));
    if (status != CL_SUCCESS) {
        m_error = "clCreateProgramWithSource failed: " + std::to_string(status);
        return;
    }
    const std::string options =
        option + " " + opencl::kProgramBuildFlags + " " + opencl::texture_storage_option(m_storage);
    {
        // The key covers text and options, so only builds of the same program wait for each other.
        // The enclosing block ends the turn as soon as the build returns.
        const BuildTurn turn(text + options);
        status = clBuildProgram(m_program.get(), 1, &m_device, options.c_str(), nullptr, nullptr);
    }
    // Fetched after successful builds as well, because warnings appear only in the log.
    std::size_t log_size = 0;
    clGetProgramBuildInfo(m_program.get(), m_device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &log_size);
    m_log.assign(log_size, '\0');
    clGetProgramBuildInfo(m_program.get(), m_device, CL_PROGRAM_BUILD_LOG, log_size, m_log.data(),
                          nullptr);
    // The reported size counts the terminating null, so the text is cut at the first one;
    // otherwise it would end up inside the string.
    m_log.resize(m_log.find('\0') == std::string::npos ? m_log.size() : m_log.find('\0'));
    if (status != CL_SUCCESS) {
        m_error = "build with '" + options + "' failed (" + std::to_string(status) + "):\n" + m_log;
    }
}

// Creates an RGBA float image in the form the program was built for: a real image object, or a
// buffer with a header. The buffer form of a 3 x 3 x 3 image takes 16 + 27 * 16 = 448 bytes. With
// no texels given, the buffer starts at zero while the image object starts undefined.
Mem DeviceProgram::image(cl_mem_object_type type, std::size_t width, std::size_t height,
                         std::size_t depth, const std::vector<float>& rgba) const {
    if (m_storage == opencl::TextureStorage::buffers) {
        // The texture layer's header (float RGBA is format 1), then the texels.
        const std::int32_t header[4] = {static_cast<std::int32_t>(width),
                                        static_cast<std::int32_t>(height),
                                        static_cast<std::int32_t>(depth), 1};
        std::vector<unsigned char> bytes(sizeof header + width * height * depth * 16, 0);
        std::memcpy(bytes.data(), header, sizeof header);
        if (!rgba.empty()) {
            EXPECT_EQ(rgba.size(), width * height * depth * 4);
            std::memcpy(bytes.data() + sizeof header, rgba.data(), rgba.size() * sizeof(float));
        }
        return buffer(bytes.size(), bytes.data());
    }
    const cl_image_format format{CL_RGBA, CL_FLOAT};
    // Zeroed, so the pitches are 0 and the driver derives them from the width and height.
    cl_image_desc desc{};
    desc.image_type = type;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    cl_mem_flags flags = CL_MEM_READ_WRITE;
    void* host = nullptr;
    if (!rgba.empty()) {
        EXPECT_EQ(rgba.size(), width * height * depth * 4);
        flags |= CL_MEM_COPY_HOST_PTR;
        // The API takes a non-const pointer, but with CL_MEM_COPY_HOST_PTR it only reads from it
        // while creating the image.
        host = const_cast<float*>(rgba.data());
    }
    cl_int status = CL_SUCCESS;
    Mem memory(clCreateImage(m_context.get(), flags, &format, &desc, host, &status));
    EXPECT_EQ(status, CL_SUCCESS) << "clCreateImage " << width << "x" << height << "x" << depth;
    return memory;
}

Mem DeviceProgram::buffer(std::size_t bytes, const void* data) const {
    cl_int status = CL_SUCCESS;
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (data != nullptr ? CL_MEM_COPY_HOST_PTR : 0);
    Mem memory(clCreateBuffer(m_context.get(), flags, bytes, const_cast<void*>(data), &status));
    EXPECT_EQ(status, CL_SUCCESS) << "clCreateBuffer of " << bytes << " bytes";
    return memory;
}

::testing::AssertionResult DeviceProgram::run(const std::string& name,
                                              std::vector<std::size_t> global,
                                              const std::vector<Arg>& args) const {
    if (!m_error.empty()) {
        return ::testing::AssertionFailure() << m_error;
    }
    cl_int status = CL_SUCCESS;
    // A fresh kernel for each run, so no argument is left over from an earlier one.
    const Kernel kernel(clCreateKernel(m_program.get(), name.c_str(), &status));
    if (status != CL_SUCCESS) {
        return ::testing::AssertionFailure() << "clCreateKernel " << name << ": " << status;
    }
    for (cl_uint i = 0; i < args.size(); ++i) {
        status = clSetKernelArg(kernel.get(), i, args[i].bytes.size(), args[i].bytes.data());
        if (status != CL_SUCCESS) {
            return ::testing::AssertionFailure()
                   << "clSetKernelArg " << name << " #" << i << ": " << status;
        }
    }
    // The null pointers stand for a zero offset and a work-group size chosen by the driver.
    status =
        clEnqueueNDRangeKernel(m_queue.get(), kernel.get(), static_cast<cl_uint>(global.size()),
                               nullptr, global.data(), nullptr, 0, nullptr, nullptr);
    if (status == CL_SUCCESS) {
        // Waits for the kernel to end, so its output is complete when run returns.
        status = clFinish(m_queue.get());
    }
    if (status != CL_SUCCESS) {
        return ::testing::AssertionFailure() << "running " << name << ": " << status;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DeviceProgram::read(const Mem& memory, std::size_t bytes,
                                               void* out) const {
    const cl_int status = clEnqueueReadBuffer(m_queue.get(), memory.get(), CL_TRUE, 0, bytes, out,
                                              0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
        return ::testing::AssertionFailure() << "clEnqueueReadBuffer: " << status;
    }
    return ::testing::AssertionSuccess();
}

std::vector<float> DeviceProgram::read_image(const Mem& image, std::size_t width,
                                             std::size_t height, std::size_t depth) const {
    // The fill value makes texels that were not read stand out, where zeros could pass as a
    // correct result.
    std::vector<float> values(width * height * depth * 4, -1000.0f);
    if (m_storage == opencl::TextureStorage::buffers) {
        // Starts at byte 16 to skip the four header integers that image wrote.
        EXPECT_EQ(clEnqueueReadBuffer(m_queue.get(), image.get(), CL_TRUE, 16,
                                      values.size() * sizeof(float), values.data(), 0, nullptr,
                                      nullptr),
                  CL_SUCCESS);
        return values;
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {width, height, depth};
    // Zero pitches mean tightly packed rows and slices, so the result is indexed just like the
    // buffer form.
    EXPECT_EQ(clEnqueueReadImage(m_queue.get(), image.get(), CL_TRUE, origin, region, 0, 0,
                                 values.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return values;
}

} // namespace morvanta::test
