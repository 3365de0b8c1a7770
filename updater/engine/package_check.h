// Whether a LUT package loads as the editor loads it: its key opens it and every LUT decodes.
// What a download or a bundle must pass before it replaces a stored package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvanta::network {

// Why the package does not load; empty when it does. Without a cache folder no cache is read or
// written (a download or a staged file is checked where it lies, under a name of its own).
std::string mlut_refusal(const std::string& path, const std::vector<std::uint8_t>& key,
                         const std::string& cache_dir = {});
std::string clut_refusal(const std::string& path, const std::vector<std::uint8_t>& key,
                         const std::string& cache_dir = {});

} // namespace morvanta::network
