// The colour profiles the desktop assigns to its monitors, as raw bytes. On X11 these are the
// root-window properties "_ICC_PROFILE" (first monitor), "_ICC_PROFILE_1", ... in the server's
// monitor order. The bytes are not checked here. Not thread-safe: one source per caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::platform {

class DisplayIccSource {
public:
    struct Monitor {
        std::string name;   // as the windowing toolkit names the screen (the output name)
        std::string device; // where its profile is kept (the property name)
    };

    virtual ~DisplayIccSource() = default;

    // The monitors in the system's order; empty without a display server.
    virtual std::vector<Monitor> monitors() = 0;
    // The size of the monitor's profile in bytes; nothing when none is assigned.
    virtual std::optional<std::uint64_t> profileSize(const Monitor& monitor) = 0;
    // Reads the whole profile; false when the read fails or gives a different size.
    virtual bool readProfile(const Monitor& monitor, std::uint64_t size,
                             std::vector<unsigned char>& bytes) = 0;
};

// The desktop's source on this system (the X server named by DISPLAY).
std::unique_ptr<DisplayIccSource> makeDisplayIccSource();

} // namespace morvanta::platform
