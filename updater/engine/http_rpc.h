// JSON-RPC 2.0 over HTTPS: one POST per call, the reply body parsed as one JSON value. The
// method's meaning and the reply's judgement belong to the caller; nothing is kept between calls.
#pragma once

#include "core/states/expected.h"
#include "updater/engine/service_error.h"

#include <QFuture>
#include <QPromise>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace morvanta::network {

class HttpRpc {
public:
    // The request object, serialised compactly with its keys sorted and non-ASCII text as it is.
    // Throws the JSON library's exception for text that is not UTF-8.
    static std::string request_body(const std::string& method, const nlohmann::json& params,
                                    std::uint32_t id);

    // One exchange, on the calling thread. 400 with the transfer library's text when the
    // transfer fails, or with the parser's text when the body is not JSON; 400 "Refused service
    // address" for anything but https (plain http only to the loopback host). The HTTP status
    // is not looked at. `ca_file`, when given, is the only authority the certificate may chain
    // to. A transfer still running when `cancelled` turns true ends within about a second with
    // 400 "Request cancelled". A reply body longer than `reply_limit` fails the call with an
    // error that says so.
    static constexpr std::size_t kDefaultReplyBytes = 8u << 20;
    static expected<nlohmann::json> call(const std::string& url, const std::string& method,
                                         const nlohmann::json& params, std::uint32_t id,
                                         std::int64_t timeout_seconds,
                                         const std::string& ca_file = {},
                                         const std::atomic<bool>* cancelled = nullptr,
                                         std::size_t reply_limit = kDefaultReplyBytes);

    // Runs `request` at once; it settles the promise. An exception that escapes it rejects the
    // future with a ServiceError 400 carrying the exception's text.
    template <class T>
    static QFuture<T> execute(const std::function<void(QPromise<T>&)>& request) {
        QPromise<T> promise;
        QFuture<T> future = promise.future();
        promise.start();
        try {
            request(promise);
        } catch (const ServiceError& error) {
            promise.setException(error);
        } catch (const std::exception& error) {
            promise.setException(ServiceError(Error(ErrorCode::failed, error.what())));
        } catch (...) {
            promise.setException(ServiceError(Error(ErrorCode::failed, "unknown exception")));
        }
        promise.finish();
        return future;
    }

    // Whether a service address may be used: https, or http to the loopback host.
    static bool address_allowed(const std::string& url);
};

// The reply rules every method applies, in order: a transfer Error as it is; "result" (which
// wins over "error"); "error" with its "code" (500 when absent) and "message"; else `fallback`.
// A malformed "error" member gives 400 with the JSON library's text.
expected<nlohmann::json> judge_reply(const expected<nlohmann::json>& reply, const Error& fallback);

// The rejection a promise gets from an Error.
template <class T>
void reject(QPromise<T>& promise, const Error& error) {
    promise.setException(ServiceError(error));
}

} // namespace morvanta::network
