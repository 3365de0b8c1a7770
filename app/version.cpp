/*
 * Joins the header's three version constants into dotted text, then appends the suffix constant.
 */
#include "app/version.h"

namespace {
constexpr const char* kVersionSuffix = "";
}

std::string appVersion() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionPatch);
}

std::string appVersionString() {
    return appVersion() + kVersionSuffix;
}
