// The folder of the running program file, below which the program finds what it carries (the
// effect presets, the ICC profiles). Start-up hands it to the state model's effect-preset
// repositories before anything reads them.
#pragma once

#include <string>

namespace morvanta::platform {

// Without a trailing separator; empty when the system does not say.
std::string program_directory();

} // namespace morvanta::platform
