// Blowfish (16 rounds, 64-bit blocks) in CBC mode from a zero IV with PKCS#7 padding, as the LUT
// packages and their decoded caches are enciphered. An object serves one job on one thread: its
// two chains carry on from one call to the next and are never reset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanta::platform {

struct BlowfishTables {
    std::array<std::uint32_t, 18> p;
    std::array<std::array<std::uint32_t, 256>, 4> s;
};

// The published initial tables (the hexadecimal fraction of pi), filled once before main.
const BlowfishTables& init_blowfish_tables();

class Blowfish {
public:
    // An empty key leaves the initial tables unmixed instead of reading past the key.
    explicit Blowfish(std::vector<std::uint8_t> key);

    // Clears `output`, then appends the padded input enciphered.
    void encrypt(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);
    // Clears `output`, then appends the deciphered input without its padding. Input that is
    // empty, not whole blocks, or ends in an impossible padding count (a wrong key) leaves
    // `output` empty.
    void decrypt(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);

    void encrypt_block(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt_block(std::uint32_t& left, std::uint32_t& right) const;
    std::uint32_t f(std::uint32_t x) const;

private:
    void key_schedule();

    std::vector<std::uint8_t> key;
    std::int64_t rounds = 16;
    std::size_t block_size = 8;
    std::array<std::uint32_t, 18> p;
    std::array<std::array<std::uint32_t, 256>, 4> s;
    std::vector<std::uint8_t> iv;
    std::vector<std::uint8_t> encrypt_chain;
    std::vector<std::uint8_t> decrypt_chain;
};

} // namespace morvanta::platform
