/*
 * Ciphers buffers in place through OpenSSL, with one routine serving both directions. A context is
 * initialised first; each successful call then leaves its last cipher block there as the next
 * call's chaining vector, so a long message may be passed in pieces, in order. Padding is a
 * separate step: added to the whole text before encrypting and taken off after decrypting.
 */
#include "platform/aes128_cbc.h"

#include <openssl/evp.h>

#include <memory>

namespace morvanta::platform {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool run(Aes128CbcContext& context, std::uint8_t* buffer, std::size_t length, bool encrypt) {
    // EVP_CipherUpdate takes the length as an int, hence the upper limit.
    if (length % 16 != 0 || length > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    // An empty buffer has no last block: length - 16 below would wrap round.
    if (length == 0) {
        return true;
    }
    CipherContext cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || EVP_CipherInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, context.key.data(),
                                     context.chain.data(), encrypt ? 1 : 0) != 1) {
        return false;
    }
    // The padding is the caller's (PKCS#7 on the whole body).
    EVP_CIPHER_CTX_set_padding(cipher.get(), 0);
    AesBlock lastCipher{};
    // Decrypting in place overwrites the cipher text, so the block to chain from is saved first:
    // of 48 bytes, bytes 32 to 47.
    if (!encrypt) {
        std::copy(buffer + length - 16, buffer + length, lastCipher.begin());
    }
    int written = 0;
    if (EVP_CipherUpdate(cipher.get(), buffer, &written, buffer, static_cast<int>(length)) != 1 ||
        written != static_cast<int>(length)) {
        return false;
    }
    if (encrypt) {
        std::copy(buffer + length - 16, buffer + length, lastCipher.begin());
    }
    // Reached only on success, so a failed call leaves the chain as it was.
    context.chain = lastCipher;
    return true;
}

} // namespace

void aes128_cbc_init(Aes128CbcContext& context, const AesBlock& key, const AesBlock& iv) {
    context.key = key;
    context.chain = iv;
}

bool aes128_cbc_encrypt(Aes128CbcContext& context, std::uint8_t* buffer, std::size_t length) {
    return run(context, buffer, length, true);
}

bool aes128_cbc_decrypt(Aes128CbcContext& context, std::uint8_t* buffer, std::size_t length) {
    return run(context, buffer, length, false);
}

std::string pkcs7_pad(const std::string& text) {
    // 5 bytes gain 11 and 16 bytes gain 16, so the last byte is a pad count for any text.
    const std::size_t pad = 16 - text.size() % 16;
    return text + std::string(pad, static_cast<char>(pad));
}

std::string pkcs7_unpad(const std::string& padded) {
    if (padded.empty()) {
        return {};
    }
    const auto pad = static_cast<unsigned char>(padded.back());
    if (pad < 1 || pad > 16 || pad > padded.size()) {
        return {};
    }
    return padded.substr(0, padded.size() - pad);
}

} // namespace morvanta::platform
