/*
 * Makes short-lived elliptic-curve credentials for a server on this machine and moves them to and
 * from PEM files. An authority is made first and signs itself; it is then passed in to sign the
 * server certificate, and both take the same path through make, which branches on whether there is
 * an issuer. A pair saved to files can be loaded later and sign in the same way, provided it holds
 * both certificate and key.
 */
#include "tools/profile_service/certificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace morvanta::tools {

namespace {

// `write` must return 1 on success, as OpenSSL's PEM writers do.
std::string pem(const std::function<int(BIO*)>& write) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) != 1) {
        throw std::runtime_error("OpenSSL could not write PEM");
    }
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the string copies it before the BIO is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("OpenSSL refused a certificate extension");
    }
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one still has to be freed here.
    X509_EXTENSION_free(extension);
}

// A null issuer means self-signed: the certificate is its own signer and gets the authority
// extensions. Otherwise the issuer's name and key are used.
Credentials make(const std::string& common_name, const Credentials* issuer) {
    // Gives each certificate made in one run its own serial, also across threads.
    static std::atomic<long> serial{1};
    Credentials made;
    made.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    made.certificate.reset(X509_new(), X509_free);
    if (!made.key || !made.certificate) {
        throw std::runtime_error("OpenSSL could not make a key");
    }
    X509* cert = made.certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Starts an hour in the past to tolerate clocks that disagree slightly, and ends 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509* signer = issuer ? issuer->certificate.get() : cert;
    // For an authority the signer is `cert` itself, so the subject name must be set before it is
    // copied here.
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (issuer) {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        // Clients match the host against these entries, and an address matches only an IP entry,
        // so both forms are listed.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Comes last because the signature covers the fields and extensions set above; a later change
    // would invalidate it.
    if (X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("OpenSSL could not sign the certificate");
    }
    return made;
}

// Sets the mode while the file is still empty, which also covers an existing file, whose old mode
// fopen would keep.
void write_file(const std::string& path, const std::string& text, mode_t mode) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), mode);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test so that it runs even after a short write; it also reports a
    // failed flush.
    if (std::fclose(file) != 0 || !written) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

std::string Credentials::certificate_pem() const {
    return pem([this](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
}

std::string Credentials::key_pem() const {
    // No cipher or password is given, so the PEM text is unencrypted, which is why write_key asks
    // for mode 0600.
    return pem([this](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

void Credentials::write_certificate(const std::string& path) const {
    write_file(path, certificate_pem(), 0644);
}

void Credentials::write_key(const std::string& path) const {
    write_file(path, key_pem(), 0600);
}

Credentials make_authority(const std::string& common_name) {
    return make(common_name, nullptr);
}

Credentials make_server_certificate(const Credentials& authority) {
    return make("127.0.0.1", &authority);
}

// Reads the first certificate in its file. The two files are not compared, so the caller must name
// a matching pair.
Credentials load_credentials(const std::string& certificate_file, const std::string& key_file) {
    Credentials loaded;
    std::FILE* file = std::fopen(certificate_file.c_str(), "r");
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + certificate_file);
    }
    loaded.certificate.reset(PEM_read_X509(file, nullptr, nullptr, nullptr), X509_free);
    std::fclose(file);
    if (!loaded.certificate) {
        throw std::runtime_error(certificate_file + " holds no PEM certificate");
    }
    file = std::fopen(key_file.c_str(), "r");
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + key_file);
    }
    loaded.key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(file);
    if (!loaded.key) {
        throw std::runtime_error(key_file + " holds no PEM private key");
    }
    return loaded;
}

} // namespace morvanta::tools
