// Finding and photographing a program's window on a test X server. Include it after every other
// header: Xlib's macros (None, Status, Bool) would break them.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace morvanta::testing {

// The first shown window below `window` whose name starts with `prefix`; 0 when there is none.
// Shown only: Qt keeps a hidden 1x1 window that bears the title of the program's window.
inline Window findWindow(Display* display, Window window, const std::string& prefix) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        XFetchName(display, window, &name) && name) {
        const bool match = std::string(name).rfind(prefix, 0) == 0;
        XFree(name);
        if (match) {
            return window;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            found = findWindow(display, children[i], prefix);
        }
        XFree(children);
    }
    return found;
}

// Writes what the window shows to `path` (its format from the extension).
inline bool capture(Display* display, Window window, const std::string& path) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return false;
    }
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) {
        return false;
    }
    cv::Mat bgr(attributes.height, attributes.width, CV_8UC3);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            bgr.at<cv::Vec3b>(y, x) = {static_cast<unsigned char>(pixel & 0xff),
                                       static_cast<unsigned char>((pixel >> 8) & 0xff),
                                       static_cast<unsigned char>((pixel >> 16) & 0xff)};
        }
    }
    XDestroyImage(image);
    return cv::imwrite(path, bgr);
}

} // namespace morvanta::testing
