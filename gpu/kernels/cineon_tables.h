// The built-in Cineon film-log 3D LUTs: forward (film-log -> working encoding) and inverse
// (working encoding -> film-log), compiled into the program. Constant data; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morvanta::kernels {

// A LUT on the host: the fields of the device's MVNT_LutParameters and the cells they describe.
struct LutDescriptor {
    std::uint32_t enabled = 0;
    std::uint32_t size = 0;
    std::uint32_t channels = 0;
    const float* data = nullptr;
};

inline constexpr std::size_t kCineonForward = 0;
inline constexpr std::size_t kCineonInverse = 1;

inline constexpr std::size_t kCineonHeaderBytes = 16;
inline constexpr std::size_t kCineonCellBytes = std::size_t{65} * 65 * 65 * 4 * sizeof(float);
inline constexpr std::size_t kCineonBlockBytes = kCineonHeaderBytes + kCineonCellBytes;

// [kCineonForward] and [kCineonInverse]; filled before main, read from their block headers.
const std::array<LutDescriptor, 2>& cineon_lut_descriptors();

// The stored block of one table: the 64-bit little-endian cube size and channel count, then the
// cells (red fastest, blue slowest, four floats each).
std::span<const std::byte> cineon_lut_block(std::size_t table);

} // namespace morvanta::kernels
