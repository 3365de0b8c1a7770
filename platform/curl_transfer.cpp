/*
 * Supplies the parts of a libcurl transfer: the address check, the options, a size-limited body
 * and a way to cancel. A caller runs address_allowed first, because set_checked_transfer limits
 * only the scheme, not the host. During the transfer libcurl calls append_bounded and
 * abort_when_set, and either can end it by its return value.
 */
#include "platform/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace morvanta::platform {

void initialise_curl_once() {
    static std::once_flag once;
    // A second thread that arrives during the set-up waits here until it is finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void set_checked_transfer(CURL* handle, const std::string& url, const std::string& ca_file) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
    // A redirect would lead to an address that address_allowed has not judged.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    }
}

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of the parsed address; empty when it has none.
std::string part_of(CURLU* url, CURLUPart part, bool& present) {
    char* text = nullptr;
    present = curl_url_get(url, part, &text, 0) == CURLUE_OK && text != nullptr;
    std::string value = present ? text : "";
    // libcurl allocates the text and the caller must free it, so the copy is taken first; freeing
    // null does nothing.
    curl_free(text);
    return value;
}

std::string lowercase(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::size_t append_bounded(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<BoundedBody*>(target);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than were offered makes libcurl stop. With a limit of 10 and 8 bytes
    // held, a block of 2 fits, while a block of 4 sets `over` and none of it is kept.
    if (body->text.size() + bytes > body->limit) {
        body->over = true;
        return 0;
    }
    body->text.append(data, bytes);
    return bytes;
}

} // namespace

bool address_allowed(const std::string& url) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    bool present = false;
    const std::string scheme = lowercase(part_of(parsed.get(), CURLUPART_SCHEME, present));
    const std::string host = lowercase(part_of(parsed.get(), CURLUPART_HOST, present));
    if (!present || host.empty()) {
        return false;
    }
    if (scheme == "https") {
        return true;
    }
    if (scheme != "http") {
        return false;
    }
    bool user = false;
    bool password = false;
    bool options = false;
    part_of(parsed.get(), CURLUPART_USER, user);
    part_of(parsed.get(), CURLUPART_PASSWORD, password);
    part_of(parsed.get(), CURLUPART_OPTIONS, options);
    if (user || password || options) {
        return false;
    }
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

void collect_bounded(CURL* handle, BoundedBody& body) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_bounded);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // Lets libcurl refuse a reply by its announced length before any body arrives, in which case
    // `over` stays false. append_bounded counts what is really received.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.limit));
}

std::string reply_too_large_text(std::size_t limit) {
    return "The reply is larger than the " + std::to_string(limit) + " bytes allowed";
}

int abort_when_set(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

} // namespace morvanta::platform
