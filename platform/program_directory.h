// The folder of the running program file, below which the program finds what it carries (the
// effect presets, the ICC profiles). A program that links this library has it handed to the
// state model's effect-preset repositories before main runs, so they never depend on start-up
// order.
#pragma once

#include <string>

namespace morvanta::platform {

// Without a trailing separator; empty when the system does not say.
std::string program_directory();

} // namespace morvanta::platform
