#include "gpu/opencl/program_source.h"

#include <mutex>
#include <utility>

namespace morvanta::impl {
namespace {

std::mutex& lock() {
    static std::mutex instance;
    return instance;
}

// Never destroyed: a render left running when the program ends may still build a function
// while the statics are torn down.
ProgramSource& installed() {
    static ProgramSource& instance = *new ProgramSource;
    return instance;
}

} // namespace

void set_program_source(ProgramSource source) {
    const std::lock_guard guard(lock());
    installed() = std::move(source);
}

ProgramSource program_source() {
    const std::lock_guard guard(lock());
    return installed();
}

} // namespace morvanta::impl
