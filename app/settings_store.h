// The holder of what the editor remembers between runs, and its three files in the data root:
// "morvanta_settings.json", "lifecycle.json" and "favorites.json". The editor makes one and hands
// it to its users; files are read once at start-up and written atomically. GUI thread, except the
// values that other threads read: "device id" through deviceId() / setDeviceId() (under a lock),
// "clipping" through renderClipping() (a copy made at each load and UI state publication) and
// "enable log" through the logger.
#pragma once

#include "app/settings_records.h"
#include "core/states/error.h"

#include <atomic>
#include <mutex>
#include <string>

class SettingsStore {
public:
    // Defaults.
    SettingsStore();
    // Saves each file whose load has run; failures are logged, never thrown. A file this run
    // never read may hold the user's settings and is not replaced by defaults.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    Settings& settings() { return m_settings; }
    Lifecycle& lifecycle() { return m_lifecycle; }
    Favorites& favorites() { return m_favorites; }

    // Each read takes every member it can: a missing or unreadable member keeps its value, the
    // others are read. A file that exists but cannot be read whole is copied to
    // "<file>.corrupt" first, so the next save never replaces it unseen. The error, if any.
    void loadAll();
    morvanta::Error loadSettings();
    morvanta::Error loadLifecycle();
    morvanta::Error loadFavorites();

    // Each write replaces its file whole or leaves it as it was; false when it failed (logged).
    bool saveAll();
    bool saveSettings();
    bool saveLifecycle();
    bool saveFavorites();

    // The favourite presets; a change saves the favourites file (only when something changed).
    bool isFavoritePreset(const std::string& presetId) const;
    void setFavoritePreset(const std::string& presetId, bool favorite);

    // A tool absent from "open" counts as expanded; setting saves all files.
    bool isToolOpen(const std::string& toolName) const;
    void setToolOpen(const std::string& toolName, bool open);

    // "device id" for the device manager, which may run off the GUI thread.
    std::string deviceId() const;
    void setDeviceId(const std::string& name);

    // "clipping" for render threads: the value of the last load or UI state publication.
    bool renderClipping() const { return m_clipping; }
    // Copies the values other threads read from the records; the UI state store calls it when it
    // publishes.
    void refreshSharedValues();

private:
    Settings m_settings;
    Lifecycle m_lifecycle;
    Favorites m_favorites;
    bool m_settingsLoaded = false;
    bool m_lifecycleLoaded = false;
    bool m_favoritesLoaded = false;
    mutable std::mutex m_sharedMutex;
    std::atomic<bool> m_clipping{false};
};
