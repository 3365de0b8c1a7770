// What every libcurl transfer of the program shares: the library set up once per process, and
// the options that keep a transfer to the address it was given.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace morvanta::platform {

void initialise_curl_once();

// `url` over https, or plain http (the caller has checked that only the loopback host gets it);
// certificates checked, against `ca_file` alone when one is given; no redirect; no signals.
void set_checked_transfer(CURL* handle, const std::string& url, const std::string& ca_file);

// Whether a transfer may go to `url`, judged on curl's own parse of it (so the host is the one
// it would connect to): https, or plain http only when the host is exactly the loopback host
// (127.0.0.1, [::1] or localhost) and the address carries no user information.
bool address_allowed(const std::string& url);

// A reply body collected in memory up to `limit` bytes; a longer one ends the transfer (a write
// error) with `over` set, so a broken or hostile server cannot make the program hold it.
struct BoundedBody {
    std::string text;
    std::size_t limit = 0;
    bool over = false;
};
// The write function for a BoundedBody; also sets the library's own maximum from `limit`.
void collect_bounded(CURL* handle, BoundedBody& body);
// "The reply is larger than the N bytes allowed"
std::string reply_too_large_text(std::size_t limit);

// A progress function that ends the transfer once the std::atomic<bool> it is handed is set.
// The library calls it about once a second even while the peer sends nothing.
int abort_when_set(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

} // namespace morvanta::platform
