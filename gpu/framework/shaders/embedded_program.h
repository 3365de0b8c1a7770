// The OpenCL program text that the editor carries, generated at build time.
#pragma once

#include <cstddef>
#include <string>

// Replaces `out` with the complete program text and returns its FNV-1a-64 hash, which keys the
// GPU program cache. Never fails; the text is never empty.
std::size_t loadEmbeddedKernelSource(std::string& out);

// Replaces `out` with the texture layer the program text starts with (texture types, reads,
// writes, samplers), for programs built from other texts; returns its hash.
std::size_t loadEmbeddedTextureLayer(std::string& out);
