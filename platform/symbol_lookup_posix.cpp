/*
 * Asks dlopen for a handle on the running program itself, looks the name up there with dlsym, and
 * reports an empty name as not_found.
 */
#include "platform/symbol_lookup.h"

#include <dlfcn.h>

namespace morvanta::platform {

Symbol find_own_symbol(const std::string& name) {
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (!self) {
        return {SymbolStatus::module_unavailable, nullptr};
    }
    const void* address = name.empty() ? nullptr : dlsym(self, name.c_str());
    dlclose(self);
    return address ? Symbol{SymbolStatus::found, address}
                   : Symbol{SymbolStatus::not_found, nullptr};
}

} // namespace morvanta::platform
