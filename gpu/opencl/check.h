// The checker every OpenCL status passes through: failures name the call and the symbolic status.
#pragma once

#include "gpu/opencl/cl_api.h"

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvanta::opencl {

// "CL_INVALID_WORK_GROUP_SIZE"; unknown values as "CL_STATUS(-9999)".
std::string status_name(cl_int status);

// " [clCreateImage: CL_INVALID_IMAGE_SIZE]".
std::string describe(cl_int status, std::string_view call);

// Logs `message` with the failing call and its symbolic status. Failure texts that reach callers
// are the framework's own and carry neither; the log line is where they are found.
void log_call_failure(std::string_view message, cl_int status, std::string_view call);

// An OpenCL failure: the framework's fixed text; the call and status are kept for the caller and
// were logged when it was raised.
class call_error : public std::runtime_error {
public:
    call_error(const std::string& message, cl_int status, std::string_view call);
    cl_int status() const noexcept { return m_status; }
    const std::string& call() const noexcept { return m_call; }

private:
    cl_int m_status;
    std::string m_call;
};

[[noreturn]] void fail(cl_int status, std::string_view call, const std::string& message);

// Throws call_error with `message` when `status` is not CL_SUCCESS.
inline void check(cl_int status, std::string_view call, std::string_view message) {
    if (status != CL_SUCCESS) {
        fail(status, call, std::string(message));
    }
}

// The same with a message built only on failure.
template <std::invocable F>
void check(cl_int status, std::string_view call, F&& message) {
    if (status != CL_SUCCESS) {
        fail(status, call, std::string(message()));
    }
}

} // namespace morvanta::opencl
