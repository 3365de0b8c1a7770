// AES-128 in CBC mode over whole 16-byte blocks, in place, and the PKCS#7 padding of the account
// service's bodies. A context carries the chaining vector from call to call, so each message gets
// a fresh one. Any thread; one context per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvanta::platform {

using AesBlock = std::array<std::uint8_t, 16>;

struct Aes128CbcContext {
    AesBlock key{};
    AesBlock chain{}; // the vector, then the last cipher block
};

void aes128_cbc_init(Aes128CbcContext& context, const AesBlock& key, const AesBlock& iv);
// `length` must be a multiple of 16; false (and nothing changed) otherwise or on a cipher error.
bool aes128_cbc_encrypt(Aes128CbcContext& context, std::uint8_t* buffer, std::size_t length);
bool aes128_cbc_decrypt(Aes128CbcContext& context, std::uint8_t* buffer, std::size_t length);

// 1 to 16 bytes, each the pad length: a text of a whole number of blocks gains a block.
std::string pkcs7_pad(const std::string& text);
// The text without its padding; empty when the last byte is 0 or above 16 or longer than the text.
std::string pkcs7_unpad(const std::string& padded);

} // namespace morvanta::platform
