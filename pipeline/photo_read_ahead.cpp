#include "pipeline/photo_read_ahead.h"

#include "platform/file_replace.h"

#include <atomic>
#include <future>
#include <mutex>
#include <utility>

namespace {

struct Ahead {
    // Its owner's.
    std::uint64_t id = 0;
    std::string path;
    bool sixteenBit = true;
    // The file as it was before the read: a file changed since is read again.
    std::optional<morvanta::utils::FileStatus> before;
    std::future<PhotoRead> read;
};

std::mutex g_lock;
// The read started last, until it is taken or its owner goes.
std::optional<Ahead> g_ahead;
std::uint64_t g_owners = 0;
std::atomic<std::uint64_t> g_taken{0};

// Takes the pending read out of the slot when `wanted` says so of it; the caller waits for it
// outside the lock.
template <typename Wanted>
std::optional<Ahead> takeOut(const Wanted& wanted) {
    const std::lock_guard hold(g_lock);
    if (!g_ahead || !wanted(*g_ahead)) {
        return std::nullopt;
    }
    std::optional<Ahead> out = std::move(g_ahead);
    g_ahead.reset();
    return out;
}

bool any(const Ahead&) {
    return true;
}

} // namespace

PhotoReadAhead::PhotoReadAhead(const std::string& path, bool sixteenBit) {
    {
        const std::lock_guard hold(g_lock);
        m_id = ++g_owners;
    }
    // A read started before goes first, so that two never run at once.
    takeOut(any);
    if (path.empty() || fileKind(path, {}) != 0) {
        return;
    }
    Ahead ahead{m_id, path, sixteenBit, morvanta::utils::file_status(path), {}};
    ahead.read =
        std::async(std::launch::async, [path, sixteenBit] { return readPhoto(path, sixteenBit); });
    // A read that another owner started meanwhile is waited for once the lock is let go.
    std::optional<Ahead> replaced;
    const std::lock_guard hold(g_lock);
    replaced = std::move(g_ahead);
    g_ahead = std::move(ahead);
}

PhotoReadAhead::~PhotoReadAhead() {
    // The future waits for its read as it goes.
    takeOut([this](const Ahead& ahead) { return ahead.id == m_id; });
}

std::optional<PhotoRead> takePhotoReadAhead(const std::string& path, bool sixteenBit) {
    std::optional<Ahead> ahead = takeOut([&](const Ahead& pending) {
        return pending.path == path && pending.sixteenBit == sixteenBit;
    });
    if (!ahead) {
        return std::nullopt;
    }
    PhotoRead read = ahead->read.get();
    const std::optional<morvanta::utils::FileStatus> now = morvanta::utils::file_status(path);
    if (read.image.empty() || !ahead->before || !now || now->identity != ahead->before->identity) {
        return std::nullopt;
    }
    g_taken.fetch_add(1, std::memory_order_relaxed);
    return read;
}

void finishPhotoReadAhead() {
    takeOut(any);
}

std::uint64_t photoReadAheadsTaken() {
    return g_taken.load(std::memory_order_relaxed);
}
