// The profile service's request signatures: one Ed25519 key pair derived from the client's key
// text, the public key in base58 as the identity, and a detached signature over the method and
// the request's parameters in their sent form. The local profile service verifies with the same
// rules.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::network {

std::string base58_encode(const std::vector<std::uint8_t>& bytes);
// Empty for text outside the alphabet.
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text);

// Lower-case hex of the SHA-256 of the bytes.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes);

// The text a request signs: the method, a line feed, and the params without "cuid" and
// "signature" serialised as the body serialises them; with a token, a line feed and the token
// follow, so a request made with the access token proves it holds that token without sending it.
std::string signed_text(std::string_view method, const nlohmann::json& params,
                        std::string_view token);

class Signer {
public:
    // The seed of the key pair is the SHA-256 of the key text's bytes.
    explicit Signer(std::string_view key_text);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // The public key in base58: the request's "cuid" and "api-access-token".
    const std::string& cuid() const { return m_cuid; }
    // SHA-256 of the public key, lower-case hex: the "digest" of get-auth-token.
    std::string digest() const;
    // The detached signature over the text, in base58.
    std::string sign(std::string_view text) const;

private:
    std::array<std::uint8_t, 32> m_public{};
    std::array<std::uint8_t, 64> m_secret{};
    std::string m_cuid;
};

// Whether `signature` (base58) signs `text` under the public key `cuid` (base58).
bool verify_signature(std::string_view cuid, std::string_view signature, std::string_view text);

} // namespace morvanta::network
