// The keeper of the editor's ICC profiles: the built-in ones (the first loaded is the
// working space), those embedded in opened images and those of the displays. Handles are lent,
// never closed by callers, and stay open until the manager ends, so a render thread's handle is
// never closed under it. Any thread: the lists are guarded.
#pragma once

#include "pipeline/display_icc_profiles.h"

#include <lcms2.h>

#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

struct BuiltinIccProfile {
    std::string name; // what the profile is listed and found by; also its description
    std::string file; // in the resources' "icc" folder
};

// The built-in profiles in their fixed order; the first is the working space.
std::span<const BuiltinIccProfile> builtinIccProfiles();

struct IccProfileEntry {
    std::string name;
    std::string source; // the file of a built-in profile; empty for the others
    std::vector<unsigned char> data;
    cmsHPROFILE profile = nullptr;
};

// What the manager needs of the rest of the program: the application's ICC folder and the main
// window's screen.
struct IccProfileManagerHost {
    std::string iccFolder;
    // The name of the screen the main window is on; empty without a window.
    std::function<std::string()> currentScreenName;
    // The primary screen's name; "Unknown Display" when there is none.
    std::function<std::string()> primaryScreenName;
    std::function<std::vector<DisplayIccProfile>()> enumerateDisplays;
};

// The toolkit's screens, this system's displays and the bundle's ICC folder, with no main window.
IccProfileManagerHost defaultIccProfileManagerHost();

class IccProfileManager {
public:
    explicit IccProfileManager(IccProfileManagerHost host);
    ~IccProfileManager();
    IccProfileManager(const IccProfileManager&) = delete;
    IccProfileManager& operator=(const IccProfileManager&) = delete;

    // The first built-in profile that loaded; a built-in sRGB when none did, so never null.
    cmsHPROFILE workingProfile() const;
    // The first table row, whether or not its file loaded.
    static const BuiltinIccProfile& defaultProfileEntry();
    // Embedded profiles' names first, then the built-in ones, each in the order they came.
    std::vector<std::string> profileNames() const;
    // Built-in first, then embedded; exact comparison; null when neither has the name.
    cmsHPROFILE findProfile(const std::string& name) const;
    cmsHPROFILE findBuiltinProfile(const std::string& name) const;
    cmsHPROFILE findTemporaryProfile(const std::string& name) const;
    // The bytes of the profile findProfile finds by that name; empty when none.
    std::vector<unsigned char> profileBytes(const std::string& name) const;
    // The working profile's bytes (made by Little CMS for the fallback sRGB).
    std::vector<unsigned char> workingProfileBytes() const;
    // The profile of the main window's screen, else of the primary screen, else the working one.
    cmsHPROFILE displayProfile();
    // The first display whose name contains the screen name; null when none does.
    cmsHPROFILE displayProfileFor(const std::string& screenName) const;
    void reloadDisplayProfiles();
    // The name the image's embedded profile is found by: its description, with " (2)", " (3)" ...
    // when another profile of that description came first; empty when it has none. With
    // `registerProfile` a new profile is kept so that findProfile knows it.
    std::string embeddedProfileName(const std::string& imagePath, bool registerProfile);
    // The same of the profile's bytes, already read from the image at `imagePath`.
    std::string embeddedProfileName(const std::vector<unsigned char>& bytes,
                                    const std::string& imagePath, bool registerProfile);

private:
    void loadBuiltinProfiles();
    void loadDisplayProfiles();
    cmsHPROFILE displayHandleFor(const std::vector<unsigned char>& bytes, const std::string& name);
    cmsHPROFILE findTemporaryLocked(const std::string& name) const;
    void closeAll();

    struct DisplayEntry {
        std::string name;
        cmsHPROFILE profile;
    };

    IccProfileManagerHost m_host;
    std::vector<IccProfileEntry> m_builtin; // fixed after construction
    cmsHPROFILE m_fallbackWorking = nullptr;

    mutable std::shared_mutex m_mutex;
    std::vector<IccProfileEntry> m_temporary;
    std::vector<DisplayEntry> m_display;
    // Every display profile opened, one per content; a rebuilt list reuses them, so none is
    // closed while a render thread may hold it.
    std::vector<IccProfileEntry> m_displayHandles;
};
