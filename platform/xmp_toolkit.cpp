#include "platform/xmp_toolkit.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace morvanta::platform {

namespace {

// Never destroyed: the toolkit may be ended by a static destructor that runs after ours would.
std::recursive_mutex& toolkit_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

void lock_toolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
    } else {
        mutex->unlock();
    }
}

} // namespace

void ensure_xmp_toolkit() {
    static std::once_flag started;
    std::call_once(started, [] {
        Exiv2::XmpParser::initialize(lock_toolkit, &toolkit_lock());
        // The packages declare the namespace themselves; registering it first fixes its prefix
        // whatever prefix a packet suggests.
        try {
            Exiv2::XmpProperties::registerNs(kLutPackageNamespace, "Morvanta");
        } catch (const Exiv2::AnyError&) {
            // The packets still parse, under the prefix they declare.
        }
    });
}

} // namespace morvanta::platform
