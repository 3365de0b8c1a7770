// Certificates for HTTPS on the loopback host, made with OpenSSL when a program or test starts:
// a certificate authority to trust, and a server certificate for 127.0.0.1 and localhost that
// it signed.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace morvanta::tools {

struct Credentials {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;

    std::string certificate_pem() const;
    std::string key_pem() const;
    // Throws std::runtime_error when the file cannot be written. The key file is owner-only.
    void write_certificate(const std::string& path) const;
    void write_key(const std::string& path) const;
};

// A self-signed authority valid for a day. Throws std::runtime_error when OpenSSL fails.
Credentials make_authority(const std::string& common_name);
// A server certificate for IP 127.0.0.1 and DNS localhost, signed by `authority`.
Credentials make_server_certificate(const Credentials& authority);
// A certificate and key from PEM files. Throws std::runtime_error naming the file.
Credentials load_credentials(const std::string& certificate_file, const std::string& key_file);

} // namespace morvanta::tools
