// The account service client: signs in with the access token kept in the per-user container and
// stores the token and e-mail the service returns. Requests run on the calling thread; the
// returned futures are finished when the call returns. One thread at a time per client.
#pragma once

#include "platform/rest_client_container.h"
#include "platform/user_holder.h"

#include <QException>
#include <QFuture>

#include <functional>
#include <memory>
#include <string>

namespace morvanta::platform {

// How a future of the client is rejected: it carries the Error.
class RestClientError : public QException {
public:
    explicit RestClientError(Error error)
        : m_error(std::move(error)) {}
    const Error& error() const { return m_error; }
    const char* what() const noexcept override { return "account service request failed"; }
    void raise() const override { throw *this; }
    RestClientError* clone() const override { return new RestClientError(*this); }

private:
    Error m_error;
};

class RestClient : public std::enable_shared_from_this<RestClient> {
public:
    // The address: the environment's "error_value", else the container's "__REST_URL__", else
    // `url`. The stored token and e-mail are taken over. Empty when the container cannot be read.
    static std::shared_ptr<RestClient> create(const std::string& url,
                                              std::shared_ptr<UserHolder> user, std::string v,
                                              int timeoutSeconds, RestCipherKeys keys = {});

    // Finished with the client itself, for chaining.
    QFuture<std::shared_ptr<RestClient>> promise();
    // Finished with the new access token, or rejected with a RestClientError.
    QFuture<std::string> login();

    RestClientContainer& transport() { return *m_transport; }

    // Later requests go to `url` (or the environment's "error_value" for this run); the
    // container keeps `url` itself as "__REST_URL__", never the override, and `mode` as
    // "__ACTIVATION_MODE__". A read-only container keeps its old values.
    void set_endpoint(const std::string& url, int mode);

    // The reply check of every operation: a 600 error clears the stored token; "success" true
    // goes on to `next`, which returns the result or an Error.
    expected<std::string>
    handle_response(const expected<nlohmann::json>& reply, const std::string& errorText,
                    const std::function<expected<std::string>(const nlohmann::json&)>& next);

    RestClient(std::shared_ptr<UserHolder> user, std::shared_ptr<RestClientContainer> transport,
               std::string v);

private:
    std::shared_ptr<UserHolder> m_user;
    std::shared_ptr<RestClientContainer> m_transport;
    std::string m_v;
};

} // namespace morvanta::platform
