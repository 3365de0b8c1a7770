// What every libcurl transfer of the program shares: the library set up once per process, and
// the options that keep a transfer to the address it was given.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

namespace morvanta::platform {

void initialise_curl_once();

// `url` over https, or plain http (the caller has checked that only the loopback host gets it);
// certificates checked, against `ca_file` alone when one is given; no redirect; no signals.
void set_checked_transfer(CURL* handle, const std::string& url, const std::string& ca_file);

// A progress function that ends the transfer once the std::atomic<bool> it is handed is set.
// The library calls it about once a second even while the peer sends nothing.
int abort_when_set(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

} // namespace morvanta::platform
