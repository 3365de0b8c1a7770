/*
 * Runs download jobs, each on a thread of its own that takes its list one file after another.
 * fetch makes the job and starts work, which copies the settings, opens one curl handle and calls
 * download for the items in turn; write_chunk and check_cancelled are called back from inside the
 * transfer. m_lock guards the job and thread tables, the ended ids and the two settings, and no
 * callback is raised while it is held. An ended thread stays in m_threads until reap, at the next
 * fetch, or wait joins it. Once cancel has set its flag, nothing here clears it.
 */
#include "updater/engine/fetcher.h"

#include "platform/container_path.h"
#include "platform/curl_transfer.h"
#include "platform/utils.h"
#include "updater/engine/http_rpc.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

namespace morvanta::network {

namespace {

namespace fs = std::filesystem;

Error failed(std::string text) {
    return Error(ErrorCode::failed, std::move(text));
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name no other writer picks: the destination's, a marker and a random suffix.
constexpr std::string_view kPartMarker = ".part-";
// remove_stale_temporaries recognises leftovers by this length, so a change here leaves older
// temporaries lying.
constexpr std::size_t kPartDigits = 12;

std::string temporary_beside(const std::string& path) {
    // One generator per thread, so jobs running side by side need no lock for it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t bits = random();
    // Takes the lowest four bits first: bits ending in 0x2f give a suffix beginning "f2". Twelve
    // digits use 48 of the 64 bits.
    for (std::size_t i = 0; i < kPartDigits; ++i, bits >>= 4) {
        suffix += kHex[bits & 15];
    }
    return path + std::string(kPartMarker) + suffix;
}

// Uses the overload that reports through an error code, because Discard calls this from its
// destructor, where an exception would end the process.
void remove_quietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// What the write and progress callbacks of one transfer reach.
struct Transfer {
    DeferredFetcher* job;
    const std::atomic<bool>* cancelled;
    // The listed size; 0 when the list gave none.
    std::uint64_t limit = 0;
    // curl reports the same write error for both cases, so these flags are what lets download tell
    // a full disk from a body that is too long.
    bool write_failed = false;
    bool too_long = false;
};

std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    DeferredFetcher& job = *transfer->job;
    const std::size_t bytes = size * count;
    // The test comes before the write, so nothing past the limit reaches the disk. With a limit of
    // 1000 and 900 bytes stored, a chunk of 100 still passes and one of 101 is refused whole.
    if (transfer->limit != 0 && job.file_bytes + bytes > transfer->limit) {
        // A body longer than its listing is not the profile listed; stop reading it.
        transfer->too_long = true;
        return 0;
    }
    const std::size_t written = bytes == 0 ? 0 : std::fwrite(data, 1, bytes, job.out_file);
    job.bytes_written += written;
    job.file_bytes += written;
    // Runs inside curl_easy_perform on the job's thread, so a slow callback holds up the transfer.
    // files_done does not yet count the file being written.
    job.notify_progress(job.total_bytes, job.bytes_written, job.file_count, job.files_done);
    if (written != bytes) {
        transfer->write_failed = true;
    }
    // A short count makes the library end the transfer with a write error.
    return written;
}

int check_cancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->cancelled->load() ? 1 : 0;
}

} // namespace

Fetcher::Fetcher(const std::string& container_id, const std::string& second_container_id,
                 std::int64_t timeout_seconds)
    : m_user(container_id, second_container_id, 0)
    , m_timeout(timeout_seconds) {
    platform::initialise_curl_once();
}

Fetcher::~Fetcher() {
    // The flag must be set before waiting, or the join would last until the remaining downloads
    // finished by themselves. The threads use this object's members, so they have to end before
    // those go.
    cancel();
    wait();
}

// Only sets the flag and returns. A running transfer sees it through check_cancelled, and work
// looks at it before each item.
void Fetcher::cancel() {
    m_cancelled = true;
}

void Fetcher::wait() {
    std::map<std::int32_t, std::thread> threads;
    {
        // The threads are taken out under the lock but joined without it: work needs m_lock for
        // its last step, so joining while holding it would deadlock. An id that such a thread
        // still adds to m_ended finds no entry later and is skipped by reap.
        const std::lock_guard lock(m_lock);
        threads.swap(m_threads);
        m_ended.clear();
    }
    for (auto& [id, thread] : threads) {
        // A callback that let go of the last owner runs on the job's own thread.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

// Joins the threads whose work is over, so that finished ones do not pile up between calls of
// fetch. An id enters m_ended in the last step of work, so the joins are short. A callback that
// calls fetch cannot end up joining its own thread, because its id is not listed until complete
// has returned.
void Fetcher::reap() {
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(m_lock);
        for (const std::int32_t id : m_ended) {
            if (const auto found = m_threads.find(id); found != m_threads.end()) {
                ended.push_back(std::move(found->second));
                m_threads.erase(found);
            }
        }
        m_ended.clear();
    }
    for (std::thread& thread : ended) {
        thread.join();
    }
}

// A job is counted until its complete callback has returned, so a call from inside that callback
// still includes the job itself.
std::size_t Fetcher::running() const {
    const std::lock_guard lock(m_lock);
    return m_jobs.size();
}

// work copies this setting and the package check once, when its job starts; a later change does
// not reach a job already past that point.
void Fetcher::set_ca_file(std::string path) {
    const std::lock_guard lock(m_lock);
    m_caFile = std::move(path);
}

void Fetcher::set_package_check(PackageCheck check) {
    const std::lock_guard lock(m_lock);
    m_packageCheck = std::move(check);
}

std::string profile_failure(const ProfileInfoProtocol& item, const std::string& cause) {
    return (item.caption.empty() ? item.id : item.caption) + ": " + cause;
}

std::string address_without_query(std::string_view url) {
    return std::string(url.substr(0, url.find_first_of("?#")));
}

// Looks at the folder itself, not at its subfolders, and returns 0 when it cannot be opened. It
// cannot tell a leftover from the temporary of a download in progress, so it has to run while no
// job is writing to the folder.
int Fetcher::remove_stale_temporaries(const std::string& folder) {
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto marker = name.rfind(kPartMarker);
        std::error_code not_regular;
        // The marker must have a name before it and exactly twelve hex digits after it up to the
        // end. "x.lut.part-0123456789ab" has the marker at 5 and 5 + 6 + 12 = 23 characters, so it
        // goes; "x.lut.part-01" stays.
        if (marker == std::string::npos || marker == 0 ||
            name.size() != marker + kPartMarker.size() + kPartDigits ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(marker + kPartMarker.size()),
                         name.end(), is_hex) ||
            !it->is_regular_file(not_regular)) {
            continue;
        }
        std::error_code failed;
        if (fs::remove(it->path(), failed)) {
            ++removed;
        }
    }
    return removed;
}

// Works byte by byte, so a UTF-8 letter becomes several escapes: "a ü" turns into "a+%c3%bc". A
// '+' in the input becomes "%2b", which keeps it apart from an escaped space. A '%' without two
// hex digits after it becomes "%25".
std::string Fetcher::url_encode(std::string_view url) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kKept = "!&'()*-./:=?_~";
    std::string encoded;
    encoded.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z');
        if (alnum || kKept.find(static_cast<char>(byte)) != std::string_view::npos) {
            encoded += static_cast<char>(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else if (byte == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
            // Escaping an escape again would request another file.
            encoded += url.substr(i, 3);
            i += 2;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::shared_ptr<DeferredFetcher> Fetcher::fetch(Items items, FolderFunction folder,
                                                FileFunction file,
                                                ProfileDeferred::Callbacks callbacks) {
    reap();
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    if (items) {
        for (const ProfileInfoProtocol& item : *items) {
            total += item.file_size;
        }
        count = items->size();
    }
    const std::int32_t id = m_nextJobId.fetch_add(1);
    auto job = std::make_shared<DeferredFetcher>(id, total, count, std::move(callbacks));
    std::string not_started;
    {
        // Held until the thread is in m_threads. A very short job would otherwise list its id as
        // ended before its thread was stored, and no reap would find it at that point.
        const std::lock_guard lock(m_lock);
        m_jobs.emplace(id, job);
        try {
            m_threads.emplace(
                id, std::thread([this, job, items = std::move(items), folder = std::move(folder),
                                 file = std::move(file)] { work(job, items, folder, file); }));
        } catch (const std::system_error& error) {
            m_jobs.erase(id);
            not_started = error.what();
        }
    }
    // These callbacks run on the caller's thread, before fetch returns, and outside the lock, so
    // they may call back into the fetcher.
    if (!not_started.empty()) {
        job->notify_error(failed(not_started));
        job->notify_complete();
    }
    return job;
}

void Fetcher::work(const std::shared_ptr<DeferredFetcher>& job, const Items& items,
                   const FolderFunction& folder, const FileFunction& file) {
    if (!items) {
        job->notify_error(failed(format_error_text("Null pointer")));
    } else {
        std::string ca_file;
        PackageCheck check;
        {
            const std::lock_guard lock(m_lock);
            ca_file = m_caFile;
            check = m_packageCheck;
        }
        CURL* handle = curl_easy_init();
        CURLSH* share = curl_share_init();
        if (handle == nullptr || share == nullptr) {
            job->notify_error(failed("Failed to initialize CURL"));
        } else {
            // Only this thread uses the share object, so it needs no lock functions.
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_easy_setopt(handle, CURLOPT_SHARE, share);
            for (const ProfileInfoProtocol& item : *items) {
                // One error stands for all the items not begun. A cancel during file 2 of 5 gives
                // two errors: that of file 2 from download, then this one.
                if (m_cancelled) {
                    job->notify_error(failed("Download cancelled"));
                    break;
                }
                download(handle, *job, item, folder, file, ca_file, check);
            }
        }
        // The handle goes first, since curl refuses to free a share object that a handle still
        // uses.
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
        if (share != nullptr) {
            curl_share_cleanup(share);
        }
    }
    // Raised on every path, after any error. The job leaves m_jobs only afterwards, and the id is
    // listed as ended last of all.
    job->notify_complete();
    const std::lock_guard lock(m_lock);
    m_jobs.erase(job->job_id);
    m_ended.push_back(job->job_id);
}

// Takes one item from address to renamed file. Each failure is raised as one error and ends this
// item alone; work goes on with the next. The item is a copy because its local_path is filled in
// for done while the caller's list stays unchanged.
void Fetcher::download(void* curl, DeferredFetcher& job, ProfileInfoProtocol item,
                       const FolderFunction& folder_of, const FileFunction& file_of,
                       const std::string& ca_file, const PackageCheck& check) {
    CURL* handle = static_cast<CURL*>(curl);
    const auto fail = [&job, &item](ErrorCode code, const std::string& cause) {
        job.notify_error(Error(code, profile_failure(item, cause)));
    };
    const std::string address = url_encode(item.url);
    // Only the service's kind of address is fetched; a list naming another is not followed. The
    // address judged is the one requested.
    if (!HttpRpc::address_allowed(address)) {
        fail(ErrorCode::failed, "refused download address " + address_without_query(item.url) +
                                    " (only https is fetched)");
        return;
    }
    const std::string folder = folder_of ? folder_of() : std::string();
    const std::string relative = file_of ? file_of(item.id) : std::string();

    // Creates the folder only when the access check reports an error; false means the failure has
    // already been raised and the caller just returns.
    const auto ensure_folder = [&fail](const std::string& path) {
        if (!utils::check_access(path, 6).code) {
            return true;
        }
        const Error made = utils::create_directories(path);
        if (made.code) {
            fail(ErrorCode::failed, made.message());
            return false;
        }
        return true;
    };
    if (!ensure_folder(folder)) {
        return;
    }

    platform::set_checked_transfer(handle, address, ca_file);
    // Limits the whole transfer of one file, not the job.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));

    // The destination is derived from the id and must stay inside the container.
    const expected<std::string> destination = m_user.package_path(relative);
    if (!destination) {
        fail(ErrorCode::failed, destination.error().message());
        return;
    }
    const std::string& path = *destination;
    const auto separator = path.find_last_of("/\\");
    if (separator != std::string::npos && !ensure_folder(path.substr(0, separator))) {
        return;
    }

    const std::string temporary = temporary_beside(path);
    // "x": created new, never opened through a name someone else left there.
    job.out_file = std::fopen(temporary.c_str(), "wbx");
    if (job.out_file == nullptr) {
        fail(ErrorCode::not_found, "the file " + path + " could not be opened");
        return;
    }
    job.file_bytes = 0;
    Transfer transfer{&job, &m_cancelled, item.file_size};
    // Raised once the temporary is open, so an item refused earlier gives an error with no begin
    // before it.
    job.notify_begin(item);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_chunk);
    // Has to be set anew for each file: the handle is reused, and the pointer from the file before
    // refers to a local that is gone.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Progress reports stay off; the meter only lets a quit abort a stalled transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_cancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(handle);
    // Closing flushes what is still buffered, so a full disk may show only here; the result is
    // kept and judged below. The file must also be closed before the check reads it and the rename
    // moves it.
    const bool closed = std::fclose(job.out_file) == 0;
    job.out_file = nullptr;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

    // From here on every way out but the rename discards the temporary.
    struct Discard {
        const std::string& file;
        bool keep = false;
        ~Discard() {
            if (!keep) {
                remove_quietly(file);
            }
        }
    } discard{temporary};

    // The more exact causes are tested first. Stopping a long body also makes curl return a write
    // error, which the general test further down would report as a broken download.
    if (transfer.too_long) {
        fail(ErrorCode::transfer_failed,
             "the download is longer than its listed " + std::to_string(item.file_size) + " bytes");
        return;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        fail(ErrorCode::failed, "download cancelled");
        return;
    }
    // Zero means no answer came; it passes on to the curl result, which names the connection
    // failure. The body of an error answer was written to the temporary like any other and is
    // discarded with it.
    if (status != 0 && status != 200) {
        fail(ErrorCode::transfer_failed, "the service answered HTTP " + std::to_string(status));
        return;
    }
    if (!closed || transfer.write_failed) {
        fail(ErrorCode::failed, "the file " + path + " could not be written");
        return;
    }
    if (result != CURLE_OK) {
        // A body that broke off after the 200 is no profile: the old file stays.
        fail(ErrorCode::transfer_failed,
             status == 200 ? "the download broke off after " + std::to_string(job.file_bytes) +
                                 " bytes (" + curl_easy_strerror(result) + ")"
                           : std::string(curl_easy_strerror(result)));
        return;
    }
    // A negative value means the service announced no length, and then there is nothing to
    // compare. With 1000 announced and 900 stored the old file stays.
    if (announced >= 0 && static_cast<std::uint64_t>(announced) != job.file_bytes) {
        fail(ErrorCode::transfer_failed, "the download broke off after " +
                                             std::to_string(job.file_bytes) + " of " +
                                             std::to_string(announced) + " bytes");
        return;
    }
    if (check) {
        const std::string refused = check(temporary);
        if (!refused.empty()) {
            fail(ErrorCode::file_access_failed,
                 "the downloaded package does not load (" + refused + "); the stored one is kept");
            return;
        }
    }
    std::error_code renamed;
    // The temporary lies in the destination's own folder, so the rename needs no copying between
    // file systems.
    fs::rename(temporary, path, renamed);
    if (renamed) {
        fail(ErrorCode::failed,
             "the file " + path + " could not be replaced: " + renamed.message());
        return;
    }
    discard.keep = true;
    item.local_path = relative;
    // Counted before done is raised, so that callback sees its own file included. Progress is
    // raised only while a body is being written: in a job of three files the last progress call
    // reports at most 2 done.
    ++job.files_done;
    job.notify_done(item);
}

} // namespace morvanta::network
