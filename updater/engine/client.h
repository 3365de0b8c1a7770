// The updater's client of the profile service: signs in and keeps the access token in the user
// container's preferences, reports the client, and lists the camera references and the camera,
// film and print profiles. Every operation has done its whole exchange when its future is
// returned; a failure rejects the future with a ServiceError. One thread at a time per client.
#pragma once

#include "platform/service_records.h"
#include "platform/user.h"
#include "updater/engine/http_rpc.h"
#include "updater/engine/signing.h"

#include <QFuture>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::network {

namespace impl {

class ClientContainer : public HttpRpc {
public:
    ClientContainer(std::string url, const std::string& container_id, std::string_view key_text,
                    std::string client_name, const std::string& second_container_id,
                    std::int64_t timeout_seconds);

    // The request builders: each takes the next request number, signs, sends and applies the
    // reply rules; the fixed Error stands when the reply holds neither "result" nor "error".
    expected<nlohmann::json> get_cuid_state_request(const std::string& token);
    // Stores the new token in the preferences (a refused write leaves it in memory only).
    expected<nlohmann::json> get_auth_token_request();
    expected<nlohmann::json> set_user_info_request();
    // "url" members of the result's elements get "?cuid=…&signature=…" of this request when
    // they name the service's own host and port; other addresses stay as they are.
    expected<nlohmann::json> get_request(const std::string& method, const nlohmann::json& params);

    const std::string& url() const { return m_url; }
    platform::User& user() { return m_user; }
    const std::string& cuid() const { return m_signer.cuid(); }
    const std::string& access_token() const { return m_accessToken; }
    void set_access_token(std::string token) { m_accessToken = std::move(token); }
    std::uint32_t next_request_number() const { return m_counter.load(); }
    // The only authority the service's certificate may chain to (tests and the local service).
    void set_ca_file(std::string path) { m_caFile = std::move(path); }
    // The largest reply body a request reads (a setting).
    void set_reply_limit(std::size_t bytes) { m_replyLimit = bytes; }
    // Ends the exchange in flight and refuses every later one (a quit). From any thread.
    void cancel() { m_cancelled.store(true); }

private:
    // `params` without "cuid" and "signature"; `signature` receives this request's signature.
    expected<nlohmann::json> send(const std::string& method, nlohmann::json params,
                                  const std::string& token, const Error& fallback,
                                  std::string* signature = nullptr);

    std::string m_url;
    platform::User m_user;
    Signer m_signer;
    std::string m_clientName;
    std::int64_t m_timeout;
    std::atomic<std::uint32_t> m_counter{0};
    std::string m_accessToken;
    std::string m_caFile;
    std::size_t m_replyLimit = kDefaultReplyBytes;
    std::atomic<bool> m_cancelled{false};
};

} // namespace impl

class Client : public std::enable_shared_from_this<Client> {
public:
    // The "error_string" environment variable, when set and not empty, replaces `url` for this
    // run. Throws what platform::User throws for a bad container id or a missing data root.
    static std::shared_ptr<Client> create(const std::string& url, const std::string& container_id,
                                          std::string_view key_text, const std::string& client_name,
                                          const std::string& second_container_id,
                                          std::int64_t timeout_seconds);

    platform::User& user() { return m_container->user(); }
    const std::string& token() const { return m_container->access_token(); }
    impl::ClientContainer& container() { return *m_container; }

    // With a stored token and `check`, asks the service whether it still holds and asks for a
    // new one when not; without a stored token always asks for one; with `check` false a stored
    // token is used as it is.
    QFuture<std::shared_ptr<Client>> login(bool check);
    QFuture<std::shared_ptr<Client>> set_user_info();
    QFuture<camera::References> get_camera_references();
    QFuture<std::vector<camera::ProfileInfo>> get_camera_profile_list();
    QFuture<std::vector<common::profile::ProfileInfo>> get_film_profile_list();
    QFuture<std::vector<common::profile::ProfileInfo>> get_print_profile_list();

    explicit Client(std::shared_ptr<impl::ClientContainer> container)
        : m_container(std::move(container)) {}

private:
    std::shared_ptr<impl::ClientContainer> m_container;
};

// Whether `url` has the scheme, host and port of `service` (the port as written, or the scheme's
// own); user information before "@" is not part of the host.
bool same_origin(const std::string& url, const std::string& service);

} // namespace morvanta::network
