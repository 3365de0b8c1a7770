/*
 * Downloads a bundle over HTTP into a fresh temporary folder and returns the file's path, blocking
 * the caller until the transfer ends. libcurl drives two callbacks that share one Transfer on the
 * stack: write_chunk stores the body and enforces the size limit, report_progress passes on the
 * percentage and watches for cancellation. Either can stop the transfer, and the flags they leave
 * let download tell its own refusals from network errors afterwards. Failures after the folder
 * exists remove it again through discard.
 */
#include "updater/engine/bundle_download.h"

#include "platform/curl_transfer.h"
#include "updater/engine/http_rpc.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace morvanta::network {

namespace {

namespace fs = std::filesystem;

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

Error status_error(long status) {
    static const struct {
        long status;
        const char* text;
    } kTexts[] = {
        {400, "bad request"},         {401, "unauthorized"},          {403, "forbidden"},
        {404, "not found"},           {408, "request timeout"},       {410, "gone"},
        {429, "too many requests"},   {500, "internal server error"}, {502, "bad gateway"},
        {503, "service unavailable"}, {504, "gateway timeout"},
    };
    // The text keeps the number even when the code below is replaced: 404 reads "404 not found",
    // 418 reads "418 unexpected reply".
    std::string text = std::to_string(status);
    bool named = false;
    for (const auto& known : kTexts) {
        if (known.status == status) {
            text += std::string(" ") + known.text;
            named = true;
        }
    }
    if (!named) {
        text += " unexpected reply";
    }
    // A status outside the HTTP range would clash with the engine's own codes.
    const int code = status >= 100 && status <= 599 ? static_cast<int>(status) : 400;
    return Error(std::error_code(code, ErrorCategory::instance()), text);
}

// State shared by download and the two callbacks. The pointers are borrowed from download's
// arguments, which outlive the transfer because it runs inside that call.
struct Transfer {
    int fd = -1;
    bool write_failed = false;
    std::uint64_t received = 0;
    std::uint64_t limit = 0;
    bool too_large = false;
    const std::function<void(float)>* progress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // Checked before writing, so the file never exceeds the limit: with a limit of 100 and 90
    // received, a chunk of 20 is refused whole, while one of 10 still fits. Returning 0 for a
    // chunk that has data makes libcurl end the transfer with a write error.
    if (transfer->received + bytes > transfer->limit) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += bytes;
    std::size_t done = 0;
    while (done < bytes) {
        // write may take only part of the chunk, so the loop goes on from the first byte not yet
        // stored.
        const ssize_t written = ::write(transfer->fd, data + done, bytes - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            transfer->write_failed = true;
            // A short count ends the transfer: a full disk must not swallow the rest.
            return done;
        }
        done += static_cast<std::size_t>(written);
    }
    return bytes;
}

int report_progress(void* context, curl_off_t expected, curl_off_t received, curl_off_t,
                    curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    // A value other than 0 makes libcurl abort, which download then reports as a transfer error.
    // Without a flag the transfer cannot be cancelled from here.
    if (transfer->cancelled != nullptr && transfer->cancelled->load()) {
        return 1;
    }
    // The expected size is 0 while it is unknown, so a reply without a length publishes no
    // percentage.
    if (expected > 0 && transfer->progress != nullptr && *transfer->progress) {
        const double percent =
            static_cast<double>(received) / static_cast<double>(expected) * 100.0;
        (*transfer->progress)(static_cast<float>(percent));
    }
    return 0;
}

} // namespace

void BundleDownload::discard(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::error_code ignored;
    const fs::path file(path);
    fs::remove(file, ignored);
    // Removes the folder only if it is empty, as a plain remove refuses a folder with content.
    // Pass only paths that download made, since the parent goes too.
    fs::remove(file.parent_path(), ignored);
}

expected<std::string> BundleDownload::download(const std::string& url, const std::string& token,
                                               const std::function<void(float)>& progress,
                                               const BundleDownloadOptions& options) {
    // Comes before anything is created or sent, so a refused address leaves nothing to clean up
    // and never sees the token.
    if (!HttpRpc::address_allowed(url)) {
        return unexpected(failed("Refused bundle address: " + url));
    }
    std::error_code no_temp;
    const fs::path temp = fs::temp_directory_path(no_temp);
    if (no_temp) {
        return unexpected(failed("Can't get temporary path"));
    }
    std::string pattern = (temp / "morvanta-bundle-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return unexpected(failed("Can't create the bundle's temporary folder: " +
                                 std::string(std::strerror(errno))));
    }
    const std::string folder(name.data());
    const std::string path = (fs::path(folder) / kFileName).string();

    Transfer transfer;
    // O_EXCL insists on creating the file itself, and mode 0600 keeps it to the current user.
    transfer.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (transfer.fd < 0) {
        discard(path);
        return unexpected(failed("Failed to open file for writing: " + path));
    }
    transfer.progress = &progress;
    transfer.cancelled = options.cancelled;
    transfer.limit = options.max_bytes;

    platform::initialise_curl_once();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) {
        ::close(transfer.fd);
        discard(path);
        return unexpected(failed("Failed to initialize CURL"));
    }
    CURL* handle = curl.get();
    platform::set_checked_transfer(handle, url, options.ca_file);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    // Ends a stalled transfer by its speed rather than its length: it fails after staying below
    // low_speed_bytes per second for low_speed_seconds, so a large bundle may take long as long as
    // data keeps coming.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_chunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls the progress function only with this switched off; without it neither
    // percentages nor cancellation would work.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Refuses a bundle by its announced size before the body arrives; write_chunk's own count
    // covers replies that announce none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, token.c_str());

    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Closed before any outcome is judged, because a delayed write error can first show up here.
    const bool closed = ::close(transfer.fd) == 0;

    const auto fail = [&path](Error error) -> expected<std::string> {
        discard(path);
        return unexpected(std::move(error));
    };
    // Must precede the general checks, as a chunk refused for size otherwise looks like a plain
    // write error. Limited to status 200, so an oversized error page is still reported by its
    // status.
    if (status == 200 && (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)) {
        return fail(failed("The bundle is larger than the " + std::to_string(options.max_bytes) +
                           " bytes allowed"));
    }
    // A failed close matters only after a complete transfer; otherwise the transfer's own error
    // says more.
    if (transfer.write_failed || (result == CURLE_OK && !closed)) {
        return fail(failed("Failed to write file: " + path));
    }
    // The status first: an error page that broke off is still refused by its status.
    if (status != 0 && status != 200) {
        return fail(status_error(status));
    }
    // Reached with status 200 or with none, so a refused connection, a broken body and a cancelled
    // run end here.
    if (result != CURLE_OK) {
        return fail(failed(curl_easy_strerror(result)));
    }
    if (status != 200) {
        return fail(status_error(status));
    }
    // The file and its folder now belong to the caller, who removes both with discard.
    return path;
}

} // namespace morvanta::network
