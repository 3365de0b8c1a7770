/*
 * Confirms a stored package the cheap way first, by hashing it and comparing the digest with its
 * sidecar, and falls back to the caller's load check only when that gives no match. verify_files
 * drives the work and reaches the package locations, the loader and the progress display through
 * its hooks, which it calls one at a time on the calling thread. No state is kept between calls;
 * what carries over is the sidecars on disk.
 */
#include "updater/app/file_verification.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace morvanta::updater {

std::string sidecar_path(const std::string& package_path) {
    return package_path + ".md5";
}

std::optional<std::string> file_md5_hex(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads the open file piece by piece, so a large package is not held in memory. A read error
    // gives no digest rather than the digest of a part.
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return hash.result().toHex().toStdString();
}

namespace {

bool sidecar_holds(const std::string& path, const std::string& digest) {
    QFile file(QString::fromStdString(sidecar_path(path)));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // One byte past the digest tells a longer file apart without reading all of it.
    const QByteArray held = file.read(static_cast<qint64>(digest.size()) + 1);
    return !digest.empty() && held.toStdString() == digest;
}

// Through a temporary and a rename, so a broken write never leaves half a sidecar.
void write_sidecar(const std::string& path, const std::string& digest) {
    QSaveFile file(QString::fromStdString(sidecar_path(path)));
    // A failure here or in the commit is dropped: the package just goes through the load check
    // again next time.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.write(digest.data(), static_cast<qint64>(digest.size()));
    file.commit();
}

} // namespace

int verify_files(const std::vector<std::string>& ids, const VerifyHooks& hooks) {
    int failures = 0;
    std::size_t done = 0;
    const std::size_t count = ids.size();
    for (const std::string& id : ids) {
        ++done;
        // Rounded down to a whole percent: of three ids, the second gives 66.
        const auto percent = static_cast<std::uint64_t>(static_cast<float>(done) /
                                                        static_cast<float>(count) * 100.0f);
        const std::optional<std::string> path = hooks.path_of(id);
        if (!path) {
            hooks.progress(percent);
            continue;
        }
        hooks.announce(id);
        const std::optional<std::string> digest = file_md5_hex(*path);
        if (digest && sidecar_holds(*path, *digest)) {
            hooks.progress(percent);
            continue;
        }
        const bool loads = hooks.package_check(*path);
        hooks.progress(percent);
        if (loads) {
            write_sidecar(*path, digest.value_or(std::string()));
            continue;
        }
        ++failures;
        if (std::remove(path->c_str()) != 0) {
            hooks.report(Error(make_error_code(ErrorCode::file_access_failed),
                               std::error_code(errno, std::generic_category()).message()));
        }
        // A checksum of a package that is gone would only be an orphan.
        std::remove(sidecar_path(*path).c_str());
    }
    // An empty list comes straight here and ends with 100.
    hooks.progress(failures == 0 ? 100 : 0);
    return failures;
}

} // namespace morvanta::updater
