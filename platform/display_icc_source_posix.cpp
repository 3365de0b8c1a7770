// X11: monitors from RandR, profiles from the root-window properties of the free-desktop
// convention. Xlib errors would end the process with the default handler, so a quiet one is
// installed around each request.
#include "platform/display_icc_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <mutex>

namespace morvanta::platform {
namespace {

// Without XInitThreads, which must come before every other Xlib call of the process, Xlib's
// shared state takes one connection at a time: two threads opening theirs at once corrupted the
// heap. One source lives at a time, from its connection's opening to its closing.
std::mutex& connectionMutex() {
    static std::mutex mutex;
    return mutex;
}

// XSetErrorHandler is process-wide.
std::mutex& errorHandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

class QuietXErrors {
public:
    QuietXErrors()
        : m_lock(errorHandlerMutex())
        , m_previous(XSetErrorHandler(ignoreXError)) {}
    ~QuietXErrors() { XSetErrorHandler(m_previous); }
    QuietXErrors(const QuietXErrors&) = delete;
    QuietXErrors& operator=(const QuietXErrors&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
    XErrorHandler m_previous;
};

std::string propertyName(int index) {
    return index == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(index);
}

class X11DisplayIccSource final : public DisplayIccSource {
public:
    X11DisplayIccSource()
        : m_connection(connectionMutex())
        , m_display(XOpenDisplay(nullptr)) {}
    ~X11DisplayIccSource() override {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    X11DisplayIccSource(const X11DisplayIccSource&) = delete;
    X11DisplayIccSource& operator=(const X11DisplayIccSource&) = delete;

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> result;
        if (!m_display) {
            return result;
        }
        const QuietXErrors quiet;
        int count = 0;
        int eventBase = 0;
        int errorBase = 0;
        XRRMonitorInfo* infos = nullptr;
        if (XRRQueryExtension(m_display, &eventBase, &errorBase)) {
            infos = XRRGetMonitors(m_display, root(), True, &count);
        }
        for (int i = 0; infos && i < count; ++i) {
            char* name = XGetAtomName(m_display, infos[i].name);
            result.push_back({name ? name : std::string(), propertyName(i)});
            if (name) {
                XFree(name);
            }
        }
        if (infos) {
            XRRFreeMonitors(infos);
        }
        if (result.empty()) {
            // Without RandR the server is one monitor, named by its display text.
            result.push_back({DisplayString(m_display), propertyName(0)});
        }
        return result;
    }

    std::optional<std::uint64_t> profileSize(const Monitor& monitor) override {
        if (!m_display) {
            return std::nullopt;
        }
        const QuietXErrors quiet;
        const Atom atom = XInternAtom(m_display, monitor.device.c_str(), True);
        if (atom == None) {
            return std::nullopt;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(m_display, root(), atom, 0, 0, False, AnyPropertyType,
                                              &type, &format, &items, &after, &data);
        if (data) {
            XFree(data);
        }
        if (status != Success || type == None) {
            return std::nullopt;
        }
        // A profile is a byte string; any other format has no size in bytes we could read.
        return format == 8 ? after : 0;
    }

    bool readProfile(const Monitor& monitor, std::uint64_t size,
                     std::vector<unsigned char>& bytes) override {
        if (!m_display) {
            return false;
        }
        const QuietXErrors quiet;
        const Atom atom = XInternAtom(m_display, monitor.device.c_str(), True);
        if (atom == None) {
            return false;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units.
        const long length = static_cast<long>((size + 3) / 4);
        const int status =
            XGetWindowProperty(m_display, root(), atom, 0, length, False, AnyPropertyType, &type,
                               &format, &items, &after, &data);
        const bool ok = status == Success && data && format == 8 && after == 0 && items == size;
        if (ok) {
            bytes.assign(data, data + items);
        }
        if (data) {
            XFree(data);
        }
        return ok;
    }

private:
    Window root() const { return DefaultRootWindow(m_display); }

    std::unique_lock<std::mutex> m_connection;
    Display* m_display;
};

} // namespace

std::unique_ptr<DisplayIccSource> makeDisplayIccSource() {
    return std::make_unique<X11DisplayIccSource>();
}

} // namespace morvanta::platform
