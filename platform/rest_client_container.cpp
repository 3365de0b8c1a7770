/*
 * Turns one send_request call into one exchange with the service: the address is tested, the JSON
 * body gets its "v" and is padded and enciphered, curl posts it, and the reply goes through tests
 * of cancellation, size, transfer, status and content type before it is parsed. A test that fails
 * ends the call with an Error, so later steps can rely on earlier ones. One key and iv serve both
 * directions. Url, token, limit and CA file are read during the call, so they must be set before
 * it; the cancel flag is the state meant to change meanwhile.
 */
#include "platform/rest_client_container.h"

#include "core/states/log_sink.h"
#include "platform/curl_transfer.h"
#include "platform/msgpack.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace morvanta::platform {
namespace {

constexpr const char* kMediaType = "application/x-morvanta-1";
constexpr const char* kTag = "[Rest]";

Error failure(ErrorCode code, std::string text) {
    return Error(code, std::move(text));
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

size_t collect(char* data, size_t size, size_t count, void* target) {
    // Appending gathers the header lines into one string for reply_content_type. Curl treats any
    // return other than the full byte count as a failed write and ends the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The transfer trace without the credentials: header lines that carry them are shown redacted.
int trace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    // Payload and TLS records are left out; only curl's own notes and the header blocks reach the
    // log. The zero returned here and below is what curl requires of a debug callback.
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        return 0;
    }
    // The data carries no terminating zero, so size bounds the copy. One call can bring a whole
    // block of headers, and splitting it lets the redaction work line by line.
    std::istringstream lines(std::string(data, size));
    for (std::string line; std::getline(lines, line);) {
        if (lower(line).starts_with("authorization:")) {
            line = "Authorization: <redacted>";
        }
        log_line(LogLevel::debug, kTag, "* " + line);
    }
    return 0;
}

// The reply text for the verbose log, with the access token left out.
std::string withoutToken(const std::string& text) {
    nlohmann::json reply = parse_json_text(text);
    if (reply.is_discarded()) {
        return text;
    }
    // Erasing by key throws in nlohmann::json unless the value is an object, so an array or a
    // number skips this and is logged as it stands.
    if (reply.is_object()) {
        reply.erase("accessToken");
    }
    return reply.dump();
}

} // namespace

RestEndpoint resolve_rest_endpoint(const std::string& url) {
    const char* fromEnvironment = std::getenv("error_value");
    // A variable that is set but empty counts as unset: the dereference tests its first character,
    // and the argument is used instead.
    RestEndpoint endpoint = fromEnvironment && *fromEnvironment
                                ? RestEndpoint{fromEnvironment, "process env"}
                                : RestEndpoint{url, "explicit argument"};
    log_line(LogLevel::info, kTag,
             "morvanta-usercpp mvs rest endpoint (env=error_value): " + endpoint.url +
                 " [source: " + endpoint.source + "]");
    return endpoint;
}

// MVS_VERBOSE is read once, here, and only its presence counts: even an empty or "0" value turns
// the trace on for the life of the object.
RestClientContainer::RestClientContainer(std::string url, std::string v, int timeoutSeconds,
                                         RestCipherKeys keys)
    : m_url(std::move(url))
    , m_v(std::move(v))
    , m_timeout(timeoutSeconds)
    , m_verbose(std::getenv("MVS_VERBOSE") != nullptr)
    , m_keys(keys) {}

bool RestClientContainer::address_allowed(const std::string& url) {
    // The qualified name picks the namespace's function; unqualified, the call would find this
    // member and recurse without end.
    return platform::address_allowed(url);
}

// The body must be null or an object, since setting a key on any other kind throws. A null body is
// sent as an object holding "v" alone, and a "v" from the caller is overwritten.
expected<std::string> RestClientContainer::encipher_body(nlohmann::json body) const {
    if (body.is_null()) {
        body = nlohmann::json::object();
    }
    body["v"] = m_v.empty() ? "(unknown)" : m_v;
    std::string text;
    try {
        // Dumping throws on a string that is not valid UTF-8; the catch turns that into an Error
        // for send_request to pass on.
        text = body.dump();
    } catch (const nlohmann::json::exception& error) {
        return unexpected(failure(ErrorCode::failed, error.what()));
    }
    // PKCS#7 fills to the next multiple of 16 and adds a whole block when the text already ends on
    // one. With an empty m_v and no other member, {"v":"(unknown)"} is 17 bytes, so 15 bytes of
    // value 15 bring it to 32.
    std::string padded = pkcs7_pad(text);
    Aes128CbcContext context;
    // The context is set up anew in each call so that the CBC chain starts from the iv and no
    // message depends on the one before. Encryption works in place: afterwards padded holds the
    // ciphertext.
    aes128_cbc_init(context, m_keys.key, m_keys.iv);
    if (!aes128_cbc_encrypt(context, reinterpret_cast<std::uint8_t*>(padded.data()),
                            padded.size())) {
        return unexpected(failure(ErrorCode::failed, "Could not encipher the request"));
    }
    return padded;
}

// An empty result stands for failure as well as for an empty message, so callers cannot tell the
// two apart. send_request therefore tests the block length itself to give that case its own error.
std::string RestClientContainer::decipher(const std::string& bytes) const {
    if (bytes.empty() || bytes.size() % 16 != 0) {
        return {};
    }
    std::string text = bytes;
    Aes128CbcContext context;
    aes128_cbc_init(context, m_keys.key, m_keys.iv);
    if (!aes128_cbc_decrypt(context, reinterpret_cast<std::uint8_t*>(text.data()), text.size())) {
        return {};
    }
    return pkcs7_unpad(text);
}

// The tests run from the particular to the general: 401 and 403 must precede the 400 to 499 range,
// which would otherwise take them. A 404 lands in that range, while 0 or 199 falls through to the
// last line.
Error RestClientContainer::map_http_status(long status) {
    if (status == 401) {
        return failure(ErrorCode::transfer_failed, "Unauthorized request");
    }
    if (status == 403) {
        return failure(ErrorCode::authorization_failed, "Authorization failed");
    }
    if (status >= 400 && status <= 499) {
        return failure(ErrorCode::transfer_failed,
                       "Server-side misconfiguration. Please try again later.");
    }
    if (status >= 300 && status <= 399) {
        return failure(ErrorCode::transfer_failed, "Redirection error");
    }
    if (status >= 500 && status <= 599) {
        return failure(ErrorCode::transfer_failed, "Server-side error. Please try again later.");
    }
    return failure(ErrorCode::transfer_failed, "Unknown http error");
}

ReplyContentType RestClientContainer::reply_content_type(const std::string& headers) {
    // Lowering the headers makes the match independent of case, which requires kMediaType itself
    // to stay in lower case. The first line that begins with a known type decides; a prefix match
    // lets parameters follow, as in "application/json; charset=utf-8".
    std::istringstream lines(lower(headers));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(std::string("content-type: ") + kMediaType)) {
            return ReplyContentType::enciphered;
        }
        if (line.starts_with("content-type: application/json")) {
            return ReplyContentType::json;
        }
    }
    return ReplyContentType::other;
}

expected<nlohmann::json> RestClientContainer::send_request(const std::string& operation,
                                                           nlohmann::json body) {
    const std::string url = m_url + "/api/client/v1/" + operation;
    if (!address_allowed(url)) {
        return unexpected(failure(ErrorCode::failed, "Refused service address: " + m_url));
    }
    const auto enciphered = encipher_body(std::move(body));
    if (!enciphered) {
        return unexpected(enciphered.error());
    }

    initialise_curl_once();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) {
        return unexpected(failure(ErrorCode::failed, "Failed to initialize CURL"));
    }
    CURL* handle = curl.get();
    BoundedBody body_read;
    // Unless set_reply_limit changed it, the limit is 8 << 20, or 8,388,608 bytes.
    body_read.limit = m_replyLimit;
    const std::string& replyBody = body_read.text;
    std::string replyHeaders;
    curl_slist* headerList = nullptr;
    headerList =
        curl_slist_append(headerList, (std::string("Content-Type: ") + kMediaType).c_str());
    headerList = curl_slist_append(headerList, (std::string("Accept: ") + kMediaType).c_str());
    // Curl keeps only a pointer to this list, so it must outlive the transfer. Being declared
    // after the handle, it is freed before it.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList,
                                                                              curl_slist_free_all);

    set_checked_transfer(handle, url, m_caFile);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    // This bounds the whole transfer in seconds, connecting included; curl takes 0 as no limit.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
    if (m_verbose) {
        // Without a callback of its own, curl would write its verbose output to standard error,
        // past the redaction in trace.
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, trace);
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, m_token.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Curl does not copy the body, so enciphered has to live until the transfer ends. The size
    // must be given as well, because ciphertext can contain zero bytes and curl would otherwise
    // measure it as a C string.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, enciphered->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(enciphered->size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    collect_bounded(handle, body_read);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &replyHeaders);

    // Curl calls the progress callback only when NOPROGRESS is 0; without this line, cancel could
    // not reach a running transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abort_when_set);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, m_cancelled.get());
    // A cancel that came earlier is caught here, before a connection is opened.
    if (m_cancelled->load()) {
        return unexpected(failure(ErrorCode::failed, "Request cancelled"));
    }

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        return unexpected(failure(ErrorCode::failed, "Request cancelled"));
    }
    // This precedes the general curl error so that a reply cut off at the limit is reported by its
    // size and not by curl's own text.
    if (body_read.over || result == CURLE_FILESIZE_EXCEEDED) {
        return unexpected(failure(ErrorCode::failed, reply_too_large_text(m_replyLimit)));
    }
    if (result != CURLE_OK) {
        return unexpected(failure(ErrorCode::failed, curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return unexpected(map_http_status(status));
    }

    const ReplyContentType kind = reply_content_type(replyHeaders);
    if (kind == ReplyContentType::enciphered && replyBody.size() % 16 != 0) {
        return unexpected(
            failure(ErrorCode::failed, "Enciphered response is not a whole number of blocks"));
    }
    const std::string text = kind == ReplyContentType::enciphered ? decipher(replyBody) : replyBody;
    // Logging comes before the rejection of unknown types, so that a verbose log also shows a
    // reply that is about to be refused.
    if (m_verbose) {
        const char* what = kind == ReplyContentType::json ? "Received JSON string: "
                           : kind == ReplyContentType::enciphered
                               ? "Received encrypted string, decrypted to "
                               : "Received plaintext string ";
        log_line(LogLevel::debug, kTag, std::string(what) + withoutToken(text));
    }
    if (kind == ReplyContentType::other) {
        return unexpected(failure(ErrorCode::failed, "Unknown response content-type"));
    }
    // An unreadable reply is a failed request, not an exception for the caller.
    nlohmann::json reply = parse_json_text(text);
    if (reply.is_discarded()) {
        return unexpected(failure(ErrorCode::failed, "Unreadable response"));
    }
    // Plain JSON must state its success with a boolean: {"success": 1} is refused, as a number
    // never equals true here. The contains test keeps the non-const index from inserting the key.
    // A deciphered reply skips this test and is returned as parsed.
    if (kind == ReplyContentType::json &&
        (!reply.is_object() || !reply.contains("success") || reply["success"] != true)) {
        return unexpected(failure(ErrorCode::transfer_failed, "Unknown response"));
    }
    return reply;
}

} // namespace morvanta::platform
