/*
 * Carries out one JSON-RPC exchange and sorts out its reply. call builds the body, sends it
 * through a curl handle of its own and returns the parsed value or an Error; judge_reply then
 * takes that outcome and reduces it to the "result" value or an Error. The two are separate steps,
 * so a reply that carries an "error" member is still a success of call.
 */
#include "updater/engine/http_rpc.h"

#include "platform/curl_transfer.h"
#include "platform/msgpack.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace morvanta::network {

namespace {

// A parser handler that builds no value. The events for well-formed input return true to keep the
// parser going, and only parse_error stores something, so an empty text after the pass means no
// syntax error was found.
struct ParseErrorText : nlohmann::json_sax<nlohmann::json> {
    std::string text;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        text = error.what();
        return false;
    }
};

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

} // namespace

std::string HttpRpc::request_body(const std::string& method, const nlohmann::json& params,
                                  std::uint32_t id) {
    // The id is sent as a string: 7 becomes "id":"7".
    const nlohmann::json request = {
        {"id", std::to_string(id)},
        {"jsonrpc", "2.0"},
        {"method", method},
        {"params", params},
    };
    return request.dump();
}

// call and the fetcher's download both ask here, so one rule decides for both.
bool HttpRpc::address_allowed(const std::string& url) {
    return platform::address_allowed(url);
}

expected<nlohmann::json> HttpRpc::call(const std::string& url, const std::string& method,
                                       const nlohmann::json& params, std::uint32_t id,
                                       std::int64_t timeout_seconds, const std::string& ca_file,
                                       const std::atomic<bool>* cancelled,
                                       std::size_t reply_limit) {
    // Built before the address is judged, so text that is not UTF-8 throws out of call even for a
    // refused address.
    const std::string body = request_body(method, params, id);
    if (!address_allowed(url)) {
        return unexpected(failed("Refused service address: " + url));
    }
    // The size is handed to curl as a long, which has 32 bits on Windows.
    if (body.size() > static_cast<std::size_t>(INT32_MAX)) {
        return unexpected(failed("Request too large"));
    }

    platform::initialise_curl_once();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) {
        // A null value rather than an Error: judge_reply sees that it is no object and gives the
        // caller's fallback.
        return nlohmann::json(nullptr);
    }
    CURL* handle = curl.get();
    platform::BoundedBody body_read;
    body_read.limit = reply_limit;
    const std::string& reply = body_read.text;
    platform::set_checked_transfer(handle, url, ca_file);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // curl keeps the pointer and copies nothing, so body has to live until the transfer is over.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
    platform::collect_bounded(handle, body_read);

    if (cancelled) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, platform::abort_when_set);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancelled);
        // A flag already set ends the call before anything is sent. With no flag given, the
        // transfer ends only by itself or by its timeout.
        if (cancelled->load()) {
            return unexpected(failed("Request cancelled"));
        }
    }

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        return unexpected(failed("Request cancelled"));
    }
    // Comes before the general test, whose library text would not name the limit.
    if (body_read.over || result == CURLE_FILESIZE_EXCEEDED) {
        return unexpected(failed(platform::reply_too_large_text(body_read.limit)));
    }
    if (result != CURLE_OK) {
        return unexpected(failed(curl_easy_strerror(result)));
    }
    // The guarded parser first: it refuses nesting that copying the value would recurse on.
    nlohmann::json parsed = platform::parse_json_text(reply);
    if (!parsed.is_discarded()) {
        return parsed;
    }
    // The parser's own text, from a pass that builds nothing.
    ParseErrorText sax;
    nlohmann::json::sax_parse(reply, &sax);
    // The first parser refused the text but this pass found no syntax error, which leaves the
    // nesting as the cause.
    return unexpected(failed(sax.text.empty() ? "Reply nested too deeply" : sax.text));
}

expected<nlohmann::json> judge_reply(const expected<nlohmann::json>& reply, const Error& fallback) {
    if (!reply) {
        return unexpected(reply.error());
    }
    if (!reply->is_object()) {
        return unexpected(fallback);
    }
    // Presence alone counts: "result": null is a success and returns JSON null, even with an
    // "error" beside it.
    if (const auto result = reply->find("result"); result != reply->end()) {
        return *result;
    }
    const auto error = reply->find("error");
    if (error == reply->end()) {
        return unexpected(fallback);
    }
    try {
        // at() and get() throw for an "error" that is not an object or a message that is no text.
        const std::string message = error->at("message").get<std::string>();
        int code = static_cast<int>(ErrorCode::unsuccessful_reply);
        // at() above has already thrown unless "error" is an object, so the lookup is valid here.
        if (const auto found = error->find("code"); found != error->end()) {
            if (!found->is_number()) {
                throw std::invalid_argument("reply \"error\".\"code\" is not a number");
            }
            // A fractional code is truncated; one outside 32 bits is malformed, not wrapped.
            const double number = found->is_number_float()
                                      ? found->get<double>()
                                      : static_cast<double>(found->get<std::int64_t>());
            // The open bounds allow for truncation: 2147483647.9 passes and becomes 2147483647,
            // while 2147483648 is refused. Unsigned values need their own test because a huge one
            // turns negative when read as signed: 18446744073709551615 would arrive as -1 and
            // pass.
            if (!(number > INT_MIN - 1.0 && number < INT_MAX + 1.0) ||
                (found->is_number_unsigned() && found->get<std::uint64_t>() > INT_MAX)) {
                throw std::out_of_range("reply \"error\".\"code\" does not fit 32 bits");
            }
            code = static_cast<int>(number);
        }
        return unexpected(Error(make_error_code(static_cast<ErrorCode>(code)), message));
    } catch (const std::exception& malformed) {
        // Catches the two throws above as well as the library's own, so a malformed error reaches
        // the caller as an Error and not as an exception.
        return unexpected(failed(malformed.what()));
    }
}

} // namespace morvanta::network
