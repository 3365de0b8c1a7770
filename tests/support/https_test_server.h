// A local HTTPS server for tests on 127.0.0.1: a test authority made with OpenSSL when the test
// runs, a server certificate it signed, and a server on a thread of its own that answers every
// request with one settable reply and keeps the last request.
#pragma once

#include "tools/profile_service/certificates.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace morvanta::test {

class TestAuthority {
public:
    explicit TestAuthority(const std::string& name = "Morvanta Test CA")
        : m_credentials(tools::make_authority(name)) {}

    std::string pem() const { return m_credentials.certificate_pem(); }
    void write(const std::string& path) const { m_credentials.write_certificate(path); }
    const tools::Credentials& credentials() const { return m_credentials; }

private:
    tools::Credentials m_credentials;
};

class HttpsTestServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
    };

    // Serves with a certificate that `authority` signed.
    explicit HttpsTestServer(const TestAuthority& authority);
    ~HttpsTestServer();

    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    void reply(Reply reply);
    // The last request: its request line and header lines, and its body.
    std::string head() const;
    std::string body() const;
    // Requests answered so far.
    int served() const;

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Reply m_reply;
    std::string m_head;
    std::string m_body;
    int m_served = 0;
};

} // namespace morvanta::test
