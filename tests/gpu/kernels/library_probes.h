// The test-only probe kernels, preprocessed and embedded at build time.
#pragma once

#include <cstddef>
#include <string>

// Replaces `out` with the probe kernels' text; returns its FNV-1a-64 hash.
std::size_t loadLibraryProbeSource(std::string& out);
