// The process-wide holder of what the editor remembers between runs, and its three files in the
// data root: "morvanta_settings.json", "lifecycle.json" and "favorites.json". Files are read
// once at start-up and written atomically. GUI thread; other threads read "device id" only
// through the device manager, under its lock.
#pragma once

#include "app/settings_records.h"
#include "core/states/error.h"

class SettingsStore {
public:
    // The editor's store, made on first use with defaults; at exit saves the files it has read.
    static SettingsStore& instance();

    // Defaults; the editor uses instance(), tests make their own.
    SettingsStore();
    // Saves each file whose load has run; failures are logged, never thrown. A file this run
    // never read may hold the user's settings and is not replaced by defaults.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    Settings& settings() { return m_settings; }
    Lifecycle& lifecycle() { return m_lifecycle; }
    Favorites& favorites() { return m_favorites; }

    // Each read stops at the first failure: fields read before it keep the file's values, the
    // rest keep theirs. A file that exists but cannot be read whole is copied to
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

private:
    Settings m_settings;
    Lifecycle m_lifecycle;
    Favorites m_favorites;
    bool m_settingsLoaded = false;
    bool m_lifecycleLoaded = false;
    bool m_favoritesLoaded = false;
};
