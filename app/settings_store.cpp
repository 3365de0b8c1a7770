/*
 * Loads the settings, lifecycle and favourites files into records, answers and changes single
 * values, and writes the records back. Loading the settings also sets the logger's switches and
 * the key of the profile kernels. Filling and serialising the settings record and the device id
 * accessors hold `m_sharedMutex`; `m_clipping` is a separate copy of one value, renewed after a
 * load. A save makes the whole text first and then hands it to the atomic writer. Each load marks
 * its record, and the destructor saves the marked ones.
 */
#include "app/settings_store.h"

#include "app/app_paths.h"
#include "app/atomic_write.h"
#include "app/logger.h"
#include "core/states/json_salvage.h"
#include "gpu/kernels/profile_key.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;
using morvanta::Error;
using morvanta::ErrorCode;

constexpr const char* kTag = "[Settings]";

morvanta::expected<std::string> readText(const std::string& path) {
    // With an error code `exists` does not throw; a failed query returns false and so reads as a
    // missing file.
    std::error_code ignored;
    if (!fs::exists(path, ignored)) {
        return morvanta::unexpected(Error(ErrorCode::not_found, "No file " + path));
    }
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty file is no error here; its empty text goes on to the parser.
    if (in.bad() || !in.is_open()) {
        return morvanta::unexpected(Error(ErrorCode::file_access_failed, "Cannot read " + path));
    }
    return text;
}

// The next save replaces the file with a well-formed one: a file the user may have edited by
// hand is kept aside first instead of disappearing unseen.
void keepUnreadable(const std::string& path) {
    const std::string copy = path + ".corrupt";
    std::error_code error;
    // An older copy is overwritten, so only the latest unreadable file is kept.
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
        Logger::instance().log("*ERROR*", kTag, "Could not keep the unreadable file", path,
                               error.message());
    } else {
        Logger::instance().log("WARNING", kTag, "Unreadable file kept as:", copy);
    }
}

// Reads the first member of the root object, whatever its name, member by member: a member
// that is missing or unreadable keeps its value and the rest is read. A file that could not be
// read whole is kept aside, since the next save writes only what was read.
template <class T>
Error loadRecord(const std::string& path, T& record, const char* level, const char* failure) {
    const auto text = readText(path);
    // A missing file ends here too, as on a first start. The record keeps its current values, and
    // the caller picks the level: INFO for the settings, WARNING for the other two files.
    if (!text) {
        Logger::instance().log(level, kTag, failure, text.error().message());
        return text.error();
    }
    const morvanta::SalvageResult result = morvanta::salvage_record_from_json(*text, record);
    // The error may be a partial one: the members that could be read are already in the record,
    // and the error is still returned.
    if (result.error.code) {
        Logger::instance().log(level, kTag, failure, result.error.message());
        for (const std::string& member : result.kept) {
            Logger::instance().log(level, kTag, "Kept the current value of:", member);
        }
        keepUnreadable(path);
    }
    return result.error;
}

// `shared` is the mutex that guards the record, or null for a record without one. It is held for
// the serialisation alone, so that slow disk work does not block threads waiting for a guarded
// value.
template <class T>
bool saveRecord(const std::string& path, const T& record, const char* root, const char* failed,
                const char* serialization, std::mutex* shared = nullptr) {
    std::unique_lock<std::mutex> lock;
    if (shared) {
        lock = std::unique_lock(*shared);
    }
    const auto text = morvanta::record_to_json(record, root);
    // Without a mutex the lock tests false, and unlocking it would throw.
    if (lock) {
        lock.unlock();
    }
    // Checked before the file is touched, so a failed serialisation leaves the old file as it was.
    if (!text) {
        Logger::instance().log("*ERROR*", kTag, serialization, text.error().message());
        return false;
    }
    if (!atomicWriteText(path, *text)) {
        Logger::instance().log("*ERROR*", kTag, failed);
        return false;
    }
    return true;
}

// Two digits make one byte, the high one first: "a7" gives 10 * 16 + 7 = 167. The exact length is
// tested first, which keeps `text[i + 1]` in range; a wrong length or a character that is no hex
// digit yields nullopt, not a partial key.
std::optional<morvanta::ProfileKey> keyFromHex(const std::string& text) {
    if (text.size() != 2 * morvanta::kProfileKeySize) {
        return std::nullopt;
    }
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    morvanta::ProfileKey key;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return key;
}

// The profile kernels take the key of the settings; a malformed one falls back to the built-in
// key, and the message never shows the value.
void applyProfilePackageKey(SystemSettings& system) {
    const std::optional<morvanta::ProfileKey> key = keyFromHex(system.profilePackageKey);
    // Goes on to the fallback both when the text does not parse and when `set_profile_key` reports
    // an error.
    if (key && !morvanta::set_profile_key(*key).code) {
        return;
    }
    Logger::instance().log("*ERROR*", kTag,
                           "The profile package key of the settings is not 64 hexadecimal "
                           "digits; the built-in key is used");
    // Replaced in the record as well, so the next save stores a well-formed key.
    system.profilePackageKey = builtInProfilePackageKeyText();
    morvanta::set_profile_key(morvanta::built_in_profile_key());
}

} // namespace

SettingsStore::SettingsStore() {
    // Gives the copy the record's default, so it can be read before any load.
    m_clipping = m_settings.ui.settings.clipping;
}

SettingsStore::~SettingsStore() {
    try {
        // A record that was never loaded started from defaults, and saving it would overwrite the
        // user's file with them.
        if (m_settingsLoaded) {
            saveSettings();
        }
        if (m_lifecycleLoaded) {
            saveLifecycle();
        }
        if (m_favoritesLoaded) {
            saveFavorites();
        }
    } catch (...) {
        // Exit goes on; the save has logged what it could.
    }
}

void SettingsStore::loadAll() {
    loadSettings();
    loadLifecycle();
    loadFavorites();
}

Error SettingsStore::loadSettings() {
    Logger::instance().log("DEBUG", kTag, "Loading settings");
    // Set before reading, so it holds even when the load fails; a first run without a file then
    // writes one on exit.
    m_settingsLoaded = true;
    Error error;
    {
        const std::lock_guard lock(m_sharedMutex);
        error = loadRecord(settingsFilePath(), m_settings, "INFO", "Settings loading error");
    }
    // Done after a failed load as well, since some members may have been read.
    refreshSharedValues();
    Logger::instance().setEnabled(m_settings.system.enableLog);
    Logger::instance().setDebugEnabled(m_settings.system.enableDebugLog);
    {
        // After the log's switches, so that a malformed key is reported.
        const std::lock_guard lock(m_sharedMutex);
        applyProfilePackageKey(m_settings.system);
    }
    return error;
}

Error SettingsStore::loadLifecycle() {
    m_lifecycleLoaded = true;
    return loadRecord(lifecycleFilePath(), m_lifecycle, "WARNING", "Lifecycle file loading error");
}

Error SettingsStore::loadFavorites() {
    m_favoritesLoaded = true;
    return loadRecord(favoritesFilePath(), m_favorites, "WARNING", "Favorites file loading error");
}

bool SettingsStore::saveAll() {
    // All three saves run before their results are combined; chaining the calls with `&&` would
    // skip the later files after one failure.
    const bool settings = saveSettings();
    const bool lifecycle = saveLifecycle();
    const bool favorites = saveFavorites();
    return settings && lifecycle && favorites;
}

bool SettingsStore::saveSettings() {
    Logger::instance().log("DEBUG", kTag, "Saving settings");
    return saveRecord(settingsFilePath(), m_settings, "morvanta preferences",
                      "Failed to save settings", "Settings serialization error:", &m_sharedMutex);
}

bool SettingsStore::saveLifecycle() {
    return saveRecord(lifecycleFilePath(), m_lifecycle, "morvanta lifecycle",
                      "Failed to save lifecycle file", "Lifecycle serialization error:");
}

bool SettingsStore::saveFavorites() {
    return saveRecord(favoritesFilePath(), m_favorites, "favorites",
                      "Failed to save favorites file", "Favorites serialization error:");
}

bool SettingsStore::isFavoritePreset(const std::string& presetId) const {
    return m_favorites.presets.contains(presetId);
}

void SettingsStore::setFavoritePreset(const std::string& presetId, bool favorite) {
    if (presetId.empty()) {
        Logger::instance().log("*ERROR*", kTag, "Empty preset while setting favorite status");
        return;
    }
    try {
        // Both branches tell whether the set really changed, so giving a preset the status it
        // already has writes no file.
        const bool changed = favorite ? m_favorites.presets.insert(presetId).second
                                      : m_favorites.presets.erase(presetId) > 0;
        if (changed) {
            saveFavorites();
        }
    } catch (const std::exception&) {
        Logger::instance().log("*ERROR*", kTag, "Exception while setting favorite preset",
                               presetId);
    }
}

bool SettingsStore::isToolOpen(const std::string& toolName) const {
    const auto& open = m_settings.ui.editor.tools.open;
    const auto found = open.find(toolName);
    // A tool without an entry counts as open; only a stored false closes it.
    return found == open.end() || found->second;
}

void SettingsStore::setToolOpen(const std::string& toolName, bool open) {
    m_settings.ui.editor.tools.open[toolName] = open;
    saveAll();
}

std::string SettingsStore::deviceId() const {
    // The returned string is copied under the lock, so a concurrent `setDeviceId` cannot change it
    // midway.
    const std::lock_guard lock(m_sharedMutex);
    return m_settings.system.deviceId;
}

void SettingsStore::setDeviceId(const std::string& name) {
    // Changes the record only; the file follows with the next save of the settings.
    const std::lock_guard lock(m_sharedMutex);
    m_settings.system.deviceId = name;
}

// `m_clipping` does not follow the record by itself: a change of that field shows there only after
// this call.
void SettingsStore::refreshSharedValues() {
    m_clipping = m_settings.ui.settings.clipping;
}
