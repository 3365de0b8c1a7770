/*
 * Derives an Ed25519 identity from a key text, and signs and verifies request texts with such
 * identities. Signer hashes the key text into a seed, expands it into a key pair and keeps the
 * public key in base58; verify_signature decodes that identity and the signature again. Signer and
 * verifier must build the text alike through signed_text, as a single differing byte makes
 * verification fail.
 */
#include "updater/engine/signing.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace morvanta::network {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

void initialise_sodium() {
    // The static runs sodium_init once, even with several threads. It returns 1 when the library
    // was already initialised, so only a negative result is a failure, and that result then makes
    // every later call throw.
    static const int ready = sodium_init();
    if (ready < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

} // namespace

std::string base58_encode(const std::vector<std::uint8_t>& bytes) {
    // Leading zero bytes are written as '1' each; the rest is a big number in base 58.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) {
        ++zeros;
    }
    std::vector<std::uint8_t> digits; // little-endian base-58 digits
    // Each byte multiplies the number so far by 256 and adds itself. For 01 00 the digits go from
    // {1} to {24, 4}, since 256 = 4 * 58 + 24, and reversed they read "5R".
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        int carry = bytes[i];
        for (auto& digit : digits) {
            carry += digit * 256;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        text += kAlphabet[*it];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
    std::size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') {
        ++ones;
    }
    std::vector<std::uint8_t> bytes; // little-endian
    // The reverse of encoding: multiply by 58, add the digit. "5R" gives {4}, then 4 * 58 + 24 =
    // 256, stored as {0, 1} and reversed to 01 00.
    for (std::size_t i = ones; i < text.size(); ++i) {
        const auto at = kAlphabet.find(text[i]);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        int carry = static_cast<int>(at);
        for (auto& byte : bytes) {
            carry += byte * 58;
            byte = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    std::vector<std::uint8_t> result(ones, 0);
    result.insert(result.end(), bytes.rbegin(), bytes.rend());
    return result;
}

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    initialise_sodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
    crypto_hash_sha256(hash.data(), bytes.data(), bytes.size());
    // sodium_bin2hex also writes a terminating zero, so 32 hash bytes need 65 characters; pop_back
    // then leaves 64.
    std::string hex(hash.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    hex.pop_back();
    return hex;
}

std::string signed_text(std::string_view method, const nlohmann::json& params,
                        std::string_view token) {
    nlohmann::json signed_params = params;
    // Erasing by key throws on a JSON value that is not an object, hence the test; such params are
    // signed whole. The signature cannot cover itself, so it has to go before the dump.
    if (signed_params.is_object()) {
        signed_params.erase("cuid");
        signed_params.erase("signature");
    }
    std::string text(method);
    text += '\n';
    text += signed_params.dump();
    if (!token.empty()) {
        text += '\n';
        text += token;
    }
    return text;
}

Signer::Signer(std::string_view key_text) {
    initialise_sodium();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    // Hashing gives a seed of the required 32 bytes from a key text of any length, and the same
    // text always yields the same identity.
    crypto_hash_sha256(seed.data(), reinterpret_cast<const unsigned char*>(key_text.data()),
                       key_text.size());
    crypto_sign_seed_keypair(m_public.data(), m_secret.data(), seed.data());
    // Unlike a plain memset, sodium_memzero is not optimised away, so the seed does not linger on
    // the stack.
    sodium_memzero(seed.data(), seed.size());
    m_cuid = base58_encode({m_public.begin(), m_public.end()});
}

Signer::~Signer() {
    sodium_memzero(m_secret.data(), m_secret.size());
}

std::string Signer::digest() const {
    return sha256_hex({m_public.begin(), m_public.end()});
}

std::string Signer::sign(std::string_view text) const {
    std::vector<std::uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         m_secret.data());
    return base58_encode(signature);
}

bool verify_signature(std::string_view cuid, std::string_view signature, std::string_view text) {
    initialise_sodium();
    const auto key = base58_decode(cuid);
    const auto bytes = base58_decode(signature);
    // The sizes must be checked first: the verify call takes bare pointers and reads 32 key bytes
    // and 64 signature bytes whatever the vectors hold.
    if (!key || !bytes || key->size() != crypto_sign_PUBLICKEYBYTES ||
        bytes->size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(bytes->data(),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       text.size(), key->data()) == 0;
}

} // namespace morvanta::network
