// A one-connection-at-a-time HTTPS server on the loopback host for the transport's tests, with
// certificates made at test time: a test CA and a server certificate for 127.0.0.1 it signed.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace morvanta::test {

// A key and a certificate; the CA signs itself.
struct Credentials {
    // Both pointers are owned here and stay null until make() runs; OpenSSL's free functions
    // accept null. Copying is deleted because two owners would free the same objects twice.
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    // The context lets OpenSSL refer to issuer and subject while it parses the text value.
    // X509_add_ext appends a copy, given the position -1, so the extension made here has to be
    // freed.
    static void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    // A CA when `issuer` is null, else a server certificate for 127.0.0.1 signed by it.
    void make(const char* commonName, const Credentials* issuer) {
        // Shared by all Credentials, so that no two certificates of one issuer carry the same
        // serial number.
        static std::atomic<long> serial{1};
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows
        // extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        // Valid from a minute ago until an hour from now, so the certificate already holds at the
        // first handshake.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        // Without an issuer the certificate signs itself. Its subject name must be set by now,
        // because it is copied as the issuer name.
        X509* signer = issuer ? issuer->certificate : certificate;
        X509_set_issuer_name(certificate, X509_get_subject_name(signer));
        if (issuer) {
            addExtension(certificate, signer, NID_basic_constraints, "CA:FALSE");
            // A client that connects to an address looks for an IP entry here, so it must match
            // the host in url().
            addExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        } else {
            addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        }
        // Signing comes last: the signature covers all the fields above, and a later change would
        // make it invalid.
        X509_sign(certificate, issuer ? issuer->key : key, EVP_sha256());
    }

    void writeCertificate(const std::filesystem::path& path) const {
        FILE* file = std::fopen(path.c_str(), "w");
        PEM_write_X509(file, certificate);
        std::fclose(file);
    }
};

// One background thread accepts and answers connections in turn, while the test sets the next
// reply and reads the last request. The two sides share the reply and the stored request under
// m_mutex. A reply stays in force until it is replaced, so repeated requests get the same answer.
class HttpsTestServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "application/x-morvanta-1";
        std::string body;
    };

    // Serves with a certificate that `ca` signed.
    explicit HttpsTestServer(const Credentials& ca) {
        m_leaf.make("127.0.0.1", &ca);
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, m_leaf.certificate);
        SSL_CTX_use_PrivateKey(m_context, m_leaf.key);
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, which asks the system for a free one;
        // getsockname() then tells which it chose.
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 8);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because serve() uses the socket and the context from its first pass.
        m_thread = std::thread([this] { serve(); });
    }
    // The thread must have ended before the socket is closed and the context freed, since it uses
    // both.
    ~HttpsTestServer() {
        m_stop = true;
        m_thread.join();
        close(m_socket);
        SSL_CTX_free(m_context);
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    void reply(Reply reply) {
        const std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    // The last request as received: its head and its body.
    std::string head() const {
        const std::lock_guard lock(m_mutex);
        return m_head;
    }
    std::string body() const {
        const std::lock_guard lock(m_mutex);
        return m_body;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            // Waits 50 ms at most, so that a stop request is noticed soon. A bare accept() would
            // block until the next client, and the join in the destructor with it.
            if (poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, client);
            // A client that refuses the certificate ends the handshake here; its connection is
            // closed and the loop goes on to the next.
            if (SSL_accept(ssl) == 1) {
                answer(ssl);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(client);
        }
    }

    void answer(SSL* ssl) {
        std::string received;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        while (true) {
            // The end of the head is searched for until it is found, as it may arrive in pieces;
            // the body length is then read once.
            if (headEnd == std::string::npos) {
                headEnd = received.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const auto at = received.find("Content-Length: ");
                    // "Content-Length: " has 16 characters, so the number starts at at + 16. If
                    // the header is missing, find() gives npos, which is not below headEnd, and
                    // the body counts as empty; the same comparison ignores a match inside the
                    // body.
                    wanted = at < headEnd ? std::stoul(received.substr(at + 16)) : 0;
                }
            }
            // The 4 is the length of the blank line's "\r\n\r\n". With a head of 100 bytes and a
            // body of 20, the request is complete at 124 bytes.
            if (headEnd != std::string::npos && received.size() >= headEnd + 4 + wanted) {
                break;
            }
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) {
                // The connection ended before the request was complete: no reply is sent, and
                // head() and body() keep the previous request.
                return;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        Reply reply;
        {
            // The request is stored before the reply goes out, so a test that has its response can
            // read the request that caused it. The lock ends before SSL_write, so a slow client
            // does not hold up the test's own calls.
            const std::lock_guard lock(m_mutex);
            m_head = received.substr(0, headEnd);
            m_body = received.substr(headEnd + 4, wanted);
            reply = m_reply;
        }
        const std::string response = "HTTP/1.0 " + std::to_string(reply.status) +
                                     " Test\r\nContent-Type: " + reply.contentType +
                                     "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                     "\r\n\r\n" + reply.body;
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    }

    Credentials m_leaf;
    SSL_CTX* m_context = nullptr;
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards the three members below; mutable so that the const head() and body() can lock it.
    mutable std::mutex m_mutex;
    Reply m_reply;
    std::string m_head;
    std::string m_body;
};

} // namespace morvanta::test
