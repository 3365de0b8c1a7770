// The XMP toolkit of the metadata library is process-wide: it is started once, with the
// namespaces of this program registered once, and ended only at exit, so parses on several
// threads never start or end it under each other.
#pragma once

namespace morvanta::platform {

// The namespace of the LUT package format (prefix "Morvanta").
inline constexpr const char* kLutPackageNamespace =
    "http://ns.morvantadesk.invalid/lut-package/1.0/";

// Starts the toolkit with a lock for its shared state and registers the package namespace; later
// calls return at once. Call it before any XMP parse or write of the process.
void ensure_xmp_toolkit();

} // namespace morvanta::platform
