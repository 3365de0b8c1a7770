// Probes whose failures are their answer (the largest texture a device makes) keep the log free
// of errors: while an ExpectedFailures lives on a thread, OpenCL failures on that thread are
// logged as debug lines.
#pragma once

namespace morvanta::opencl {

class ExpectedFailures {
public:
    ExpectedFailures();
    ~ExpectedFailures();
    ExpectedFailures(const ExpectedFailures&) = delete;
    ExpectedFailures& operator=(const ExpectedFailures&) = delete;

    static bool active();
};

} // namespace morvanta::opencl
