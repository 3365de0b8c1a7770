// A local HTTPS server for tests: a certificate authority and a server certificate for
// 127.0.0.1, made with OpenSSL when the test runs, and a server that answers every request with
// one fixed body.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace morvanta::test {

// Makes short-lived certificates in memory and answers HTTPS requests with them. makeCertificate
// builds a key and a certificate with OpenSSL, signs it, and passes both to Qt as PEM text. The
// struct carries both forms, because signing a further certificate needs the OpenSSL objects and
// the server's TLS setup needs the Qt ones. A CA therefore has to be made before the server
// certificate that names it as issuer, and that one goes to TestTlsServer.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    std::shared_ptr<EVP_PKEY> pkey;
    std::shared_ptr<X509> x509;
};

namespace detail {

// Runs the given OpenSSL writer on a memory BIO and returns what it wrote. The writer reports
// failure as 0, which becomes an exception; the unique_ptr frees the BIO on that path too.
inline QByteArray pem(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!write(bio.get())) {
        throw std::runtime_error("PEM write failed");
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the QByteArray
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// as critical. Extensions have to be added before the certificate is signed.
inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("bad certificate extension");
    }
    // X509_add_ext stores a copy, at the end because of -1, so the extension made here still has
    // to be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace detail

// A certificate for `commonName`, signed by `issuer` (self-signed when null); a CA when `ca`.
inline TestCertificate makeCertificate(const char* commonName, const TestCertificate* issuer,
                                       bool ca) {
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!key || !cert) {
        throw std::runtime_error("OpenSSL could not make a key");
    }
    // Static, so certificates made in one process are numbered 1, 2, 3 and so on, and one issuer
    // does not give out the same serial twice.
    static long serial = 1;
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The validity starts an hour in the past, so a certificate used at once is already valid, and
    // ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600 * 24);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, so its subject must be filled in before the
    // issuer name is copied from it.
    X509* issuerCert = issuer ? issuer->x509.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    if (ca) {
        detail::addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        detail::addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        detail::addExtension(cert.get(), issuerCert, NID_basic_constraints, "CA:FALSE");
        // A client that connects by address looks for it among the alternative names, as an IP
        // entry; the common name does not serve for that.
        detail::addExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1");
    }
    EVP_PKEY* signer = issuer ? issuer->pkey.get() : key.get();
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. X509_sign returns the signature's size, or 0 on failure.
    if (X509_sign(cert.get(), signer, EVP_sha256()) == 0) {
        throw std::runtime_error("OpenSSL could not sign");
    }
    TestCertificate out;
    out.pkey = key;
    out.x509 = cert;
    out.certificate =
        QSslCertificate(detail::pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }));
    // No cipher is given, so the key is written unencrypted and QSslKey needs no passphrase. The
    // algorithm named here must match the EC key generated above.
    out.key = QSslKey(detail::pem([&](BIO* bio) {
                          return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0,
                                                          nullptr, nullptr);
                      }),
                      QSsl::Ec);
    return out;
}

// Answers every request on 127.0.0.1 with `body` as JSON.
class TestTlsServer : public QSslServer {
public:
    explicit TestTlsServer(const TestCertificate& server) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(server.certificate);
        tls.setPrivateKey(server.key);
        // This concerns only the client's certificate, which the server does not ask for; the
        // client still checks the server's.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        setSslConfiguration(tls);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Several connections may be waiting when the signal arrives, so they are taken until
            // nextPendingConnection returns null.
            while (auto* socket = qobject_cast<QSslSocket*>(nextPendingConnection())) {
                connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    m_requests += socket->readAll();
                    // A request can arrive in pieces; the answer waits for the blank line that
                    // ends the headers. A request body is not waited for.
                    if (!m_requests.contains("\r\n\r\n")) {
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closing waits until the written answer has gone out.
                    socket->disconnectFromHost();
                    m_requests.clear();
                    ++served;
                });
            }
        });
        // Port 0 lets the system pick a free port, which serverPort() then tells.
        if (!listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("cannot listen");
        }
    }
    // Read anew for each answer, so it can be changed between requests.
    QByteArray body;
    int served = 0;

private:
    QByteArray m_requests;
};

} // namespace morvanta::test
