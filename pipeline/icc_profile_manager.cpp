/*
 * Loads, names and hands out ICC profiles for images and screens. Built-in profiles are read in
 * the constructor and stay unchanged until destruction, so they are read without a lock; temporary
 * and display profiles can change later and are guarded by m_mutex. The handles belong to
 * m_builtin, m_temporary and m_displayHandles, while m_display only borrows from the last. Handles
 * are closed in closeAll, not on a reload, so one returned to a caller stays valid as long as the
 * manager lives.
 */
#include "pipeline/icc_profile_manager.h"

#include "app/logger.h"
#include "pipeline/image_metadata.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

constexpr const char* kTag = "[ICC]";

// The order matters: the first row is the default entry, and the first profile that loads becomes
// the working space.
const std::array<BuiltinIccProfile, 5> kBuiltin{{
    {"sRGB IEC61966-2.1", "sRGB Profile.icc"},
    {"Adobe RGB (1998)", "AdobeRGB1998.icc"},
    {"ProPhoto RGB", "ROMM RGB.icc"},
    {"Display P3", "Display P3.icc"},
    {"Beta RGB", "BetaRGB.icc"},
}};

cmsHPROFILE openFromMemory(const std::vector<unsigned char>& bytes) {
    return bytes.empty()
               ? nullptr
               : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

std::string describe(cmsHPROFILE profile) {
    // The buffer starts as zeros and the library is told it is one byte shorter, so the text is
    // terminated even if the call writes nothing or fills its space.
    std::array<char, 512> text{};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(),
                           static_cast<cmsUInt32Number>(text.size() - 1));
    return text.data();
}

} // namespace

std::span<const BuiltinIccProfile> builtinIccProfiles() {
    return kBuiltin;
}

IccProfileManagerHost defaultIccProfileManagerHost() {
    IccProfileManagerHost host;
    // The profiles are installed in the bundle beside the executable.
    host.iccFolder =
        QCoreApplication::applicationDirPath().toStdString() + "/Contents/Resources/icc";
    // An empty name makes displayProfile go on to the primary screen.
    host.currentScreenName = [] { return std::string(); };
    host.primaryScreenName = []() -> std::string {
        // Screens exist only under a QGuiApplication; with a plain QCoreApplication or none the
        // cast gives null and the placeholder name is returned.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                return screen->name().toStdString();
            }
        }
        return "Unknown Display";
    };
    host.enumerateDisplays = [] { return enumerateDisplayIccProfiles(); };
    return host;
}

IccProfileManager::IccProfileManager(IccProfileManagerHost host)
    : m_host(std::move(host)) {
    // The destructor does not run for an object whose constructor throws, so the handles opened so
    // far have to be closed here.
    try {
        loadBuiltinProfiles();
        loadDisplayProfiles();
    } catch (...) {
        closeAll();
        throw;
    }
}

IccProfileManager::~IccProfileManager() {
    closeAll();
}

void IccProfileManager::closeAll() {
    for (auto* list : {&m_builtin, &m_temporary, &m_displayHandles}) {
        for (IccProfileEntry& entry : *list) {
            if (entry.profile) {
                cmsCloseProfile(entry.profile);
            }
        }
        list->clear();
    }
    // These entries borrow handles already closed through m_displayHandles, so they are dropped
    // without closing.
    m_display.clear();
    if (m_fallbackWorking) {
        cmsCloseProfile(m_fallbackWorking);
        m_fallbackWorking = nullptr;
    }
}

void IccProfileManager::loadBuiltinProfiles() {
    Logger& log = Logger::instance();
    for (const BuiltinIccProfile& row : kBuiltin) {
        const std::string path = m_host.iccFolder + "/" + row.file;
        // Opened at the end so that tellg gives the size; the position goes back to the start
        // before the read.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        if (!file) {
            log.log("*ERROR*", kTag, "Cannot open ICC profile:", path);
            continue;
        }
        const std::streamoff size = file.tellg();
        file.seekg(0);
        std::vector<unsigned char> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
        // tellg gives -1 on failure, so the size is tested before it serves as a length. Here, as
        // with the other problems in this loop, the one profile is skipped and loading goes on.
        if (size <= 0 ||
            !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            log.log("*ERROR*", kTag, "Failed to read ICC profile data from:", path);
            continue;
        }
        cmsHPROFILE profile = openFromMemory(bytes);
        if (!profile) {
            log.log("*ERROR*", kTag, "Failed to parse ICC profile from memory, size:", size, path);
            continue;
        }
        m_builtin.push_back({row.name, path, std::move(bytes), profile});
        log.log("INFO", kTag, "Loaded bundled ICC profile:", row.name);
    }
    if (m_builtin.empty()) {
        // Conversions still need a working space.
        m_fallbackWorking = cmsCreate_sRGBProfile();
    }
}

// The caller must hold m_mutex exclusively. Handles are found again by their bytes, so a reload
// that brings the same profile reuses its handle, and two monitors with equal profiles share one.
// Entries are not removed when a monitor disappears, since a render may still use the handle.
// Returns null when the bytes cannot be parsed.
cmsHPROFILE IccProfileManager::displayHandleFor(const std::vector<unsigned char>& bytes,
                                                const std::string& name) {
    for (const IccProfileEntry& entry : m_displayHandles) {
        if (entry.data == bytes) {
            return entry.profile;
        }
    }
    cmsHPROFILE profile = openFromMemory(bytes);
    if (profile) {
        m_displayHandles.push_back({name, {}, bytes, profile});
    }
    return profile;
}

void IccProfileManager::loadDisplayProfiles() {
    // The system is asked without the lock, so renders go on meanwhile.
    std::vector<DisplayIccProfile> found =
        m_host.enumerateDisplays ? m_host.enumerateDisplays() : std::vector<DisplayIccProfile>{};
    Logger& log = Logger::instance();
    const std::unique_lock lock(m_mutex);
    // Only the list of names is rebuilt; the handles behind the old entries remain open in
    // m_displayHandles.
    m_display.clear();
    for (const DisplayIccProfile& display : found) {
        cmsHPROFILE profile = displayHandleFor(display.iccData, display.name);
        if (!profile) {
            log.log("*ERROR*", kTag, "Failed to parse display ICC profile from memory, mem size:",
                    display.iccData.size(), display.name);
            continue;
        }
        log.log("INFO", kTag, "Loaded display ICC profile:", display.name);
        m_display.push_back({display.name, profile});
    }
}

void IccProfileManager::reloadDisplayProfiles() {
    Logger::instance().log("INFO", kTag, "Reloading display ICC profiles...");
    loadDisplayProfiles();
}

cmsHPROFILE IccProfileManager::workingProfile() const {
    return m_builtin.empty() ? m_fallbackWorking : m_builtin.front().profile;
}

const BuiltinIccProfile& IccProfileManager::defaultProfileEntry() {
    return kBuiltin.front();
}

std::vector<std::string> IccProfileManager::profileNames() const {
    std::vector<std::string> names;
    {
        // The lock covers just the temporary names, which come first in the list; the built-in
        // ones need none.
        const std::shared_lock lock(m_mutex);
        for (const IccProfileEntry& entry : m_temporary) {
            names.push_back(entry.name);
        }
    }
    for (const IccProfileEntry& entry : m_builtin) {
        names.push_back(entry.name);
    }
    return names;
}

cmsHPROFILE IccProfileManager::findBuiltinProfile(const std::string& name) const {
    const auto it = std::ranges::find(m_builtin, name, &IccProfileEntry::name);
    return it == m_builtin.end() ? nullptr : it->profile;
}

// The caller must hold m_mutex. It is not recursive, so embeddedProfileName, which already holds
// it, has to use this function instead of findTemporaryProfile.
cmsHPROFILE IccProfileManager::findTemporaryLocked(const std::string& name) const {
    const auto it = std::ranges::find(m_temporary, name, &IccProfileEntry::name);
    return it == m_temporary.end() ? nullptr : it->profile;
}

cmsHPROFILE IccProfileManager::findTemporaryProfile(const std::string& name) const {
    const std::shared_lock lock(m_mutex);
    return findTemporaryLocked(name);
}

cmsHPROFILE IccProfileManager::findProfile(const std::string& name) const {
    // Built-in profiles win over temporary ones. embeddedProfileName avoids names in use in either
    // list, so no temporary profile is hidden by this order.
    if (cmsHPROFILE profile = findBuiltinProfile(name)) {
        return profile;
    }
    return findTemporaryProfile(name);
}

std::vector<unsigned char> IccProfileManager::profileBytes(const std::string& name) const {
    const auto builtin = std::ranges::find(m_builtin, name, &IccProfileEntry::name);
    if (builtin != m_builtin.end()) {
        return builtin->data;
    }
    // The bytes are returned as a copy made under the lock, so the caller can use them while other
    // threads register profiles.
    const std::shared_lock lock(m_mutex);
    const auto temporary = std::ranges::find(m_temporary, name, &IccProfileEntry::name);
    return temporary == m_temporary.end() ? std::vector<unsigned char>{} : temporary->data;
}

std::vector<unsigned char> IccProfileManager::workingProfileBytes() const {
    if (!m_builtin.empty()) {
        return m_builtin.front().data;
    }
    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    // The first call, with a null buffer, only reports the size needed; the second writes the
    // profile. A failure of either gives an empty vector.
    if (cmsSaveProfileToMem(m_fallbackWorking, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(m_fallbackWorking, bytes.data(), &size)) {
            bytes.clear();
        }
    }
    return bytes;
}

cmsHPROFILE IccProfileManager::displayProfileFor(const std::string& screenName) const {
    {
        const std::shared_lock lock(m_mutex);
        for (const DisplayEntry& entry : m_display) {
            // The screen name needs only to be part of the entry's name, and the first match wins:
            // "Panel" finds "Panel A" before "Panel B".
            if (entry.name.find(screenName) != std::string::npos) {
                return entry.profile;
            }
        }
    }
    Logger::instance().log("DEBUG", kTag, "No display ICC profile matched for:", screenName);
    return nullptr;
}

// Tries the current screen, then the primary screen, and falls back to the working profile when
// neither has one or no display profile is loaded. The lock is taken anew in each step and never
// held while the host is asked for a name.
cmsHPROFILE IccProfileManager::displayProfile() {
    // Read at start and again at a change of screen, never per call: a desktop without display
    // profiles would be asked at every render.
    const auto displayEmpty = [this] {
        const std::shared_lock lock(m_mutex);
        return m_display.empty();
    };
    const std::string screen = m_host.currentScreenName ? m_host.currentScreenName() : "";
    // An empty name would be found in every entry and so pick the first display, whichever it is.
    if (!screen.empty()) {
        if (cmsHPROFILE profile = displayProfileFor(screen)) {
            return profile;
        }
    }
    if (displayEmpty()) {
        return workingProfile();
    }
    const std::string primary =
        m_host.primaryScreenName ? m_host.primaryScreenName() : "Unknown Display";
    cmsHPROFILE profile = displayProfileFor(primary);
    return profile ? profile : workingProfile();
}

std::string IccProfileManager::embeddedProfileName(const std::string& imagePath,
                                                   bool registerProfile) {
    std::vector<unsigned char> bytes;
    // A file from which no profile can be read gives an empty name, the same answer as a profile
    // that cannot be parsed.
    if (!readIccProfile(imagePath, bytes)) {
        return {};
    }
    return embeddedProfileName(bytes, imagePath, registerProfile);
}

std::string IccProfileManager::embeddedProfileName(const std::vector<unsigned char>& bytes,
                                                   const std::string& imagePath,
                                                   bool registerProfile) {
    cmsHPROFILE profile = openFromMemory(bytes);
    if (!profile) {
        Logger::instance().log(
            "*ERROR*", kTag,
            "Failed to parse temporary ICC profile from memory, size:", bytes.size(), imagePath);
        return {};
    }
    const std::string description = describe(profile);
    Logger::instance().log("DEBUG", kTag, "Parsed temporary ICC Profile from image:", description);
    // A built-in profile is recognised by its description alone, without comparing bytes. The
    // handle opened for parsing is then not needed; each way out of this function either closes it
    // or stores it in m_temporary.
    if (findBuiltinProfile(description)) {
        cmsCloseProfile(profile);
        return description;
    }

    // Held exclusively from the search to the insertion, so two threads opening the same image
    // cannot register its profile twice or settle on the same new name.
    const std::unique_lock lock(m_mutex);
    // The same bytes get the name they were registered under, so opening an image again adds no
    // entry.
    const auto same = std::ranges::find(m_temporary, bytes, &IccProfileEntry::data);
    if (same != m_temporary.end()) {
        cmsCloseProfile(profile);
        return same->name;
    }
    // A different profile under a taken description gets a name of its own, so converting back
    // on Apply never picks the other one.
    std::string name = description;
    // Counts up until neither list has the name: if "Scanner" is taken the profile becomes
    // "Scanner (2)", and if that is taken too, "Scanner (3)".
    for (int counter = 2; findBuiltinProfile(name) || findTemporaryLocked(name); ++counter) {
        name = description + " (" + std::to_string(counter) + ")";
    }
    // The caller gets the name the profile would have now, but it is not reserved: findProfile
    // does not know it, and a later registration may take it.
    if (!registerProfile) {
        cmsCloseProfile(profile);
        return name;
    }
    m_temporary.push_back({name, {}, std::move(bytes), profile});
    return name;
}
