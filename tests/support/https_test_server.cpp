/*
 * Answers GET and POST requests over TLS on a loopback port that the system picks, from a thread
 * that lives as long as the object. The handler runs on the server's threads while the test reads
 * and sets from its own, so the reply, the recorded request and the count share one mutex.
 * Construction binds first, then starts the thread and waits until the server runs.
 */
#include "tests/support/https_test_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace morvanta::test {

HttpsTestServer::HttpsTestServer(const TestAuthority& authority) {
    const tools::Credentials leaf = tools::make_server_certificate(authority.credentials());
    m_server = std::make_unique<httplib::SSLServer>(leaf.certificate.get(), leaf.key.get());
    // One request per connection, so an idle client does not keep a connection open.
    m_server->set_keep_alive_max_count(1);
    const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
        std::string head = request.method + " " + request.target + " " + request.version + "\r\n";
        for (const auto& [name, value] : request.headers) {
            head += name + ": " + value + "\r\n";
        }
        const std::lock_guard lock(m_mutex);
        m_head = head;
        m_body = request.body;
        ++m_served;
        response.status = m_reply.status;
        response.set_content(m_reply.body, m_reply.contentType);
    };
    m_server->Get(".*", answer);
    m_server->Post(".*", answer);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the test server cannot listen");
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpsTestServer::~HttpsTestServer() {
    // Stopping makes listen_after_bind() return; joining first would wait forever.
    m_server->stop();
    m_thread.join();
}

void HttpsTestServer::reply(Reply reply) {
    const std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
}

std::string HttpsTestServer::head() const {
    const std::lock_guard lock(m_mutex);
    return m_head;
}

std::string HttpsTestServer::body() const {
    const std::lock_guard lock(m_mutex);
    return m_body;
}

int HttpsTestServer::served() const {
    const std::lock_guard lock(m_mutex);
    return m_served;
}

} // namespace morvanta::test
