/*
 * Keeps the process-wide package reader in one mutex-guarded slot that installing replaces and the
 * getter reads.
 */
#include "gpu/kernels/profile_package_reader.h"

#include <mutex>
#include <utility>

namespace morvanta {

namespace {

struct InstalledReader {
    std::mutex lock;
    std::shared_ptr<ProfilePackageReader> reader;
};

InstalledReader& installed() {
    static InstalledReader instance;
    return instance;
}

} // namespace

ProfilePackageReader::~ProfilePackageReader() = default;

void install_profile_package_reader(std::shared_ptr<ProfilePackageReader> reader) {
    InstalledReader& slot = installed();
    const std::scoped_lock guard(slot.lock);
    slot.reader = std::move(reader);
}

std::shared_ptr<ProfilePackageReader> profile_package_reader() {
    InstalledReader& slot = installed();
    const std::scoped_lock guard(slot.lock);
    // The caller gets its own shared owner, so a reader replaced in the middle of a read lives
    // until that read lets go.
    return slot.reader;
}

} // namespace morvanta
