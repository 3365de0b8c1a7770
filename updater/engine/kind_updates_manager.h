// The check and the download of one kind of profile, over what the kind names: the service's
// list, the kind's profile database, its package files and their folder. A check signs in (and
// reports the client when `check`), lists and compares with the database and the folder;
// update downloads the queue and writes each profile's row as its file arrives. Checks and
// downloads of one manager run one after the other (the queue is not locked); callbacks as
// ProfilesManager.
#pragma once

#include "updater/engine/profiles_manager.h"

#include <QFuture>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::network {

// What differs between the kinds. Plain functions, asked on the caller's thread (the list on
// the check's): the download thread calls none of them, so none runs while a manager goes.
template <class Info, class Storage>
struct ProfileKind {
    // The kind's profiles, after sign-in; what it throws rejects the check.
    std::vector<Info> (*list)(Client& client);
    Storage* (*storage)(const platform::User& user);
    // The package as the fetcher names it below `folder`.
    std::string (*package_file)(const platform::User& user, const std::string& id);
    std::string (*folder)(const platform::User& user);
    // Whether a stored profile's package is not readable.
    bool (*package_missing)(const platform::User& user, const std::string& id);
};

template <class Info, class Storage>
class KindUpdatesManager : public ProfilesManager {
public:
    using Kind = ProfileKind<Info, Storage>;

    // MORVANTA_TEST_MODE_PROFILES present (whatever its value) puts the manager in test mode,
    // which also takes unpublished profiles.
    KindUpdatesManager(const Kind& kind, const std::string& url, const std::string& container_id,
                       std::string_view key_text, const std::string& client_name,
                       const std::string& second_container_id, std::int64_t timeout_seconds);
    ~KindUpdatesManager() override;

    // Resolves with the queue or is rejected with the failing step's Error, the queue of the
    // last successful check then staying as it was.
    QFuture<std::vector<Info>> check_updates(bool check = true);
    std::shared_ptr<ProfileDeferred> update(ProfileDeferred::Callbacks callbacks = {}) override;

    bool test_mode() const { return m_testMode; }
    const std::vector<Info>& updates() const { return m_updates; }

    // The queue for this list: the photo-enabled profiles take_offered takes.
    std::vector<Info> compare_profiles(const std::vector<Info>& list);

private:
    const Kind m_kind;
    const bool m_testMode;
    std::vector<Info> m_updates;
};

} // namespace morvanta::network
