// The account service's transport: one HTTPS POST per request, the body enciphered with
// AES-128-CBC under the media type "application/x-morvanta-1", the reply deciphered or read as
// JSON, HTTP failures mapped to errors. A new connection per request; certificate checks stay on.
// One thread at a time per container.
#pragma once

#include "core/states/expected.h"
#include "platform/aes128_cbc.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace morvanta::platform {

// The cipher material shared with the service. Settings whose defaults are test values: the real
// service's values are not known here.
struct RestCipherKeys {
    AesBlock key{0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    AesBlock iv{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
};

enum class ReplyContentType { enciphered, json, other };

struct RestEndpoint {
    std::string url;
    std::string source; // "process env" or "explicit argument"
};

// The environment's "error_value", when set and not empty, wins over `url`; one line on the
// standard output names the result and its source.
RestEndpoint resolve_rest_endpoint(const std::string& url);

class RestClientContainer {
public:
    RestClientContainer(std::string url, std::string v, int timeoutSeconds,
                        RestCipherKeys keys = {});

    void set_url(std::string url) { m_url = std::move(url); }
    void set_token(std::string token) { m_token = std::move(token); }
    void set_email(std::string email) { m_email = std::move(email); }
    // The certificate authorities to trust instead of the system's (a test CA).
    void set_ca_file(std::string path) { m_caFile = std::move(path); }
    // A longer reply ends the request with an error that says so (a broken or hostile server).
    void set_reply_limit(std::size_t bytes) { m_replyLimit = bytes; }
    // Ends the request in flight within about a second and refuses every later one (a quit).
    // From any thread.
    void cancel() { m_cancelled->store(true); }
    const std::string& url() const { return m_url; }
    const std::string& token() const { return m_token; }
    const std::string& email() const { return m_email; }

    // POSTs `body` (with "v") to url + "/api/client/v1/" + operation. Only https addresses are
    // used, and plain http to the loopback host.
    expected<nlohmann::json> send_request(const std::string& operation, nlohmann::json body);

    // The body as sent: "v" set ("(unknown)" when empty), compact JSON, PKCS#7, enciphered.
    expected<std::string> encipher_body(nlohmann::json body) const;
    // The reply text; empty when the length is no whole number of blocks or the padding is
    // impossible.
    std::string decipher(const std::string& bytes) const;

    static Error map_http_status(long status);
    static ReplyContentType reply_content_type(const std::string& headers);
    // http(s) addresses the transport may use: https, or http to the loopback host only.
    static bool address_allowed(const std::string& url);

private:
    std::string m_url;
    std::string m_token;
    std::string m_email;
    std::string m_v;
    int m_timeout;
    std::size_t m_replyLimit = std::size_t{8} << 20;
    bool m_verbose;
    RestCipherKeys m_keys;
    std::string m_caFile;
    // Shared by copies, which are the same client.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

} // namespace morvanta::platform
