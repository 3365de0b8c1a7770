// Looking up a data symbol of the running program by name (the executable and the modules it has
// loaded).
#pragma once

#include <string>

namespace morvanta::platform {

enum class SymbolStatus {
    found,
    module_unavailable, // the running program could not be opened as a module
    not_found,
};

struct Symbol {
    SymbolStatus status = SymbolStatus::not_found;
    const void* address = nullptr;
};

Symbol find_own_symbol(const std::string& name);

} // namespace morvanta::platform
