// The argument-check test kernels, preprocessed and embedded at build time.
#pragma once

#include <cstddef>
#include <string>

// Replaces `out` with the kernels' text; returns its FNV-1a-64 hash.
std::size_t loadArgumentKernelSource(std::string& out);
