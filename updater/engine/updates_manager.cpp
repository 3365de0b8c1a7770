/*
 * Binds the generic update manager to film profiles and to print media. kFilm and kPrint are
 * tables of plain functions that name each kind's list, database, package files and folder; the
 * shared constructor passes the chosen table down with a common timeout. The film and print
 * managers at the end differ only in the table they choose.
 */
#include "updater/engine/updates_manager.h"

#include "core/states/log_sink.h"
#include "platform/utils.h"

namespace morvanta::common::profile {

namespace {

constexpr const char* kTag = "[Updater]";

// `relative` is the package's path below the container folder, beginning with a separator.
bool package_missing(const platform::User& user, const std::string& relative) {
    const std::string path = user.container_dir() + "/" + relative;
    const Error readable = utils::check_access(path, 4);
    log_line(LogLevel::debug, kTag,
             "UpdatesManager profile: " + path + " error: " + readable.message());
    // Any error counts as missing, not just an absent file; take_offered then queues the profile
    // even when its revision is unchanged.
    return static_cast<bool>(readable.code);
}

using Kind = UpdatesManager::Kind;

// Filled by position, so the order must follow the fields of ProfileKind. The lambdas capture
// nothing, as only then do they convert to plain function pointers. The third and fifth entries
// must name the same file: otherwise a package just downloaded would still look missing and be
// queued again at the next check.
const Kind kFilm{
    [](network::Client& client) { return client.get_film_profile_list().result(); },
    [](const platform::User& user) -> platform::ProfileStorage* { return user.film_storage(); },
    [](const platform::User& user, const std::string& id) { return user.film_lut_file(id, true); },
    [](const platform::User& user) { return user.film_luts_dir(false); },
    [](const platform::User& user, const std::string& id) {
        return package_missing(user, user.film_lut_file(id, true));
    },
};

// The storage entry spells out its return type because a lambda converts only to a function
// pointer with that same return type.
const Kind kPrint{
    [](network::Client& client) { return client.get_print_profile_list().result(); },
    [](const platform::User& user) -> platform::ProfileStorage* { return user.print_storage(); },
    [](const platform::User& user, const std::string& id) { return user.print_lut_file(id, true); },
    [](const platform::User& user) { return user.print_luts_dir(false); },
    [](const platform::User& user, const std::string& id) {
        return package_missing(user, user.print_lut_file(id, true));
    },
};

} // namespace

// The base copies the table, so the manager keeps no reference to the argument. Test mode is
// already settled when the body runs, which lets the log line report it.
UpdatesManager::UpdatesManager(const Kind& kind, const std::string& url,
                               const std::string& container_id, std::string_view key_text,
                               const std::string& client_name,
                               const std::string& second_container_id)
    : network::KindUpdatesManager<ProfileInfo, platform::ProfileStorage>(
          kind, url, container_id, key_text, client_name, second_container_id, kTimeoutSeconds) {
    log_line(LogLevel::debug, kTag,
             std::string(" *** Test mode is: ") + (test_mode() ? "ON" : "OFF"));
}

} // namespace morvanta::common::profile

namespace morvanta::film {

// kFilm sits in an unnamed namespace, so it can be reached by its qualified name only within this
// source; that is why the constructor is defined here.
UpdatesManager::UpdatesManager(const std::string& url, const std::string& container_id,
                               std::string_view key_text, const std::string& client_name,
                               const std::string& second_container_id)
    : common::profile::UpdatesManager(common::profile::kFilm, url, container_id, key_text,
                                      client_name, second_container_id) {}

} // namespace morvanta::film

namespace morvanta::print {

// Each manager has its own queue, lock and fetcher, so stopping print downloads leaves those of a
// film manager running.
UpdatesManager::UpdatesManager(const std::string& url, const std::string& container_id,
                               std::string_view key_text, const std::string& client_name,
                               const std::string& second_container_id)
    : common::profile::UpdatesManager(common::profile::kPrint, url, container_id, key_text,
                                      client_name, second_container_id) {}

} // namespace morvanta::print
