/*
 * Turns OpenCL status codes into readable names, log lines and exceptions. A failure runs through
 * fail, which logs the call with its symbolic status and then throws a call_error. A per-thread
 * counter, raised while ExpectedFailures objects live, lowers the log level of such lines without
 * changing what is thrown.
 */
#include "gpu/opencl/check.h"

#include "core/states/log_sink.h"
#include "gpu/opencl/expected_failures.h"

namespace morvanta::opencl {

std::string status_name(cl_int status) {
    switch (status) {
// The # operator takes the argument unexpanded, so the text is the name, while the case label
// expands to the number: CL_SUCCESS gives case 0 and "CL_SUCCESS". Passing the name through
// another macro first would print the number. Two names with one value would be duplicate cases
// and not compile.
#define MORVANTA_CL_STATUS(name)                                                                   \
    case name:                                                                                     \
        return #name;
        MORVANTA_CL_STATUS(CL_SUCCESS)
        MORVANTA_CL_STATUS(CL_DEVICE_NOT_FOUND)
        MORVANTA_CL_STATUS(CL_DEVICE_NOT_AVAILABLE)
        MORVANTA_CL_STATUS(CL_COMPILER_NOT_AVAILABLE)
        MORVANTA_CL_STATUS(CL_MEM_OBJECT_ALLOCATION_FAILURE)
        MORVANTA_CL_STATUS(CL_OUT_OF_RESOURCES)
        MORVANTA_CL_STATUS(CL_OUT_OF_HOST_MEMORY)
        MORVANTA_CL_STATUS(CL_PROFILING_INFO_NOT_AVAILABLE)
        MORVANTA_CL_STATUS(CL_MEM_COPY_OVERLAP)
        MORVANTA_CL_STATUS(CL_IMAGE_FORMAT_MISMATCH)
        MORVANTA_CL_STATUS(CL_IMAGE_FORMAT_NOT_SUPPORTED)
        MORVANTA_CL_STATUS(CL_BUILD_PROGRAM_FAILURE)
        MORVANTA_CL_STATUS(CL_MAP_FAILURE)
        MORVANTA_CL_STATUS(CL_MISALIGNED_SUB_BUFFER_OFFSET)
        MORVANTA_CL_STATUS(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
        MORVANTA_CL_STATUS(CL_COMPILE_PROGRAM_FAILURE)
        MORVANTA_CL_STATUS(CL_LINKER_NOT_AVAILABLE)
        MORVANTA_CL_STATUS(CL_LINK_PROGRAM_FAILURE)
        MORVANTA_CL_STATUS(CL_DEVICE_PARTITION_FAILED)
        MORVANTA_CL_STATUS(CL_KERNEL_ARG_INFO_NOT_AVAILABLE)
        MORVANTA_CL_STATUS(CL_INVALID_VALUE)
        MORVANTA_CL_STATUS(CL_INVALID_DEVICE_TYPE)
        MORVANTA_CL_STATUS(CL_INVALID_PLATFORM)
        MORVANTA_CL_STATUS(CL_INVALID_DEVICE)
        MORVANTA_CL_STATUS(CL_INVALID_CONTEXT)
        MORVANTA_CL_STATUS(CL_INVALID_QUEUE_PROPERTIES)
        MORVANTA_CL_STATUS(CL_INVALID_COMMAND_QUEUE)
        MORVANTA_CL_STATUS(CL_INVALID_HOST_PTR)
        MORVANTA_CL_STATUS(CL_INVALID_MEM_OBJECT)
        MORVANTA_CL_STATUS(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR)
        MORVANTA_CL_STATUS(CL_INVALID_IMAGE_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_SAMPLER)
        MORVANTA_CL_STATUS(CL_INVALID_BINARY)
        MORVANTA_CL_STATUS(CL_INVALID_BUILD_OPTIONS)
        MORVANTA_CL_STATUS(CL_INVALID_PROGRAM)
        MORVANTA_CL_STATUS(CL_INVALID_PROGRAM_EXECUTABLE)
        MORVANTA_CL_STATUS(CL_INVALID_KERNEL_NAME)
        MORVANTA_CL_STATUS(CL_INVALID_KERNEL_DEFINITION)
        MORVANTA_CL_STATUS(CL_INVALID_KERNEL)
        MORVANTA_CL_STATUS(CL_INVALID_ARG_INDEX)
        MORVANTA_CL_STATUS(CL_INVALID_ARG_VALUE)
        MORVANTA_CL_STATUS(CL_INVALID_ARG_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_KERNEL_ARGS)
        MORVANTA_CL_STATUS(CL_INVALID_WORK_DIMENSION)
        MORVANTA_CL_STATUS(CL_INVALID_WORK_GROUP_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_WORK_ITEM_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_GLOBAL_OFFSET)
        MORVANTA_CL_STATUS(CL_INVALID_EVENT_WAIT_LIST)
        MORVANTA_CL_STATUS(CL_INVALID_EVENT)
        MORVANTA_CL_STATUS(CL_INVALID_OPERATION)
        MORVANTA_CL_STATUS(CL_INVALID_GL_OBJECT)
        MORVANTA_CL_STATUS(CL_INVALID_BUFFER_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_MIP_LEVEL)
        MORVANTA_CL_STATUS(CL_INVALID_GLOBAL_WORK_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_PROPERTY)
        MORVANTA_CL_STATUS(CL_INVALID_IMAGE_DESCRIPTOR)
        MORVANTA_CL_STATUS(CL_INVALID_COMPILER_OPTIONS)
        MORVANTA_CL_STATUS(CL_INVALID_LINKER_OPTIONS)
        MORVANTA_CL_STATUS(CL_INVALID_DEVICE_PARTITION_COUNT)
        MORVANTA_CL_STATUS(CL_INVALID_PIPE_SIZE)
        MORVANTA_CL_STATUS(CL_INVALID_DEVICE_QUEUE)
        MORVANTA_CL_STATUS(CL_INVALID_SPEC_ID)
        MORVANTA_CL_STATUS(CL_MAX_SIZE_RESTRICTION_EXCEEDED)
#undef MORVANTA_CL_STATUS
    default:
        // Codes outside the list, such as those of extensions, keep their number: -1001 gives
        // "CL_STATUS(-1001)".
        return "CL_STATUS(" + std::to_string(status) + ")";
    }
}

// The leading space lets the result be appended straight to a message.
std::string describe(cl_int status, std::string_view call) {
    return " [" + std::string(call) + ": " + status_name(status) + "]";
}

namespace {
// One counter per thread, so a probe that expects failures on one thread leaves the log level of
// the others alone.
thread_local int t_expected_failures = 0;
} // namespace

ExpectedFailures::ExpectedFailures() {
    // Counting instead of setting a flag lets scopes nest: with two alive the count is 2, and when
    // the inner one ends it is 1, still active. An object must end on the thread that created it,
    // or both threads' counts go wrong.
    ++t_expected_failures;
}

ExpectedFailures::~ExpectedFailures() {
    --t_expected_failures;
}

bool ExpectedFailures::active() {
    return t_expected_failures > 0;
}

void log_call_failure(std::string_view message, cl_int status, std::string_view call) {
    // The level is chosen at the moment of logging, so the scope has to be alive when the call
    // fails, not merely when the work was set up.
    log_line(ExpectedFailures::active() ? LogLevel::debug : LogLevel::error, "[OpenCL]",
             std::string(message) + describe(status, call));
}

// what() returns the message alone; the call's name is copied into a string, so the view passed in
// need not outlive the exception.
call_error::call_error(const std::string& message, cl_int status, std::string_view call)
    : std::runtime_error(message)
    , m_status(status)
    , m_call(call) {}

void fail(cl_int status, std::string_view call, const std::string& message) {
    // Logged before the throw, so the call and status reach the log even when a caller swallows
    // the exception.
    log_call_failure(message, status, call);
    throw call_error(message, status, call);
}

} // namespace morvanta::opencl
