// Turning the opened file into pixels: the file-kind test, the loader factory, the loaders and
// the 8- and 16-bit decoders. Files are read whole through QFile and decoded in memory, so any
// UTF-8 path works. Loaders deliver continuous BGR, CV_8UC3 or CV_16UC3.
#pragma once

#include "app/edit_settings.h"

#include "core/states/expected.h"

#include <lcms2.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class IccProfileManager;

// The most pixels an opened image may have, 16384 x 16384 (256 megapixels; as 16-bit colour
// 1.5 GiB before the editor's own copies). A larger one is refused from its header, before
// anything is allocated for it.
inline constexpr std::uint64_t kMaxImagePixels = 16384ull * 16384ull;

// Lower-case raw camera extensions without the dot.
const std::vector<std::string>& rawExtensions();

bool isRawFile(const std::string& path);
// The extensions of file kind 3; none exist, so always false.
bool isKind3Extension(const std::string& path);
// 0 raster, 1 raw, 3 never produced. The raw-processor id does not change the answer.
int fileKind(const std::string& path, const std::string& rawProcessor);

class UniLoader {
public:
    // `settings` receives the source colour-profile name; not owned.
    UniLoader(std::string path, EditSettings* settings);
    virtual ~UniLoader() = default;

    virtual void load() {}
    // Runs after the load and after a change of the raw-development settings.
    virtual void process() {}
    // True when image() is a reduced image and make_full_loader() gives the full one.
    virtual bool is_reduced() const { return false; }
    virtual std::shared_ptr<UniLoader> make_full_loader() { return {}; }

    // Shares the pixel buffer with the loader, and the renderer keeps it: a loader gives a new
    // image for new pixels and never writes one it handed out.
    cv::Mat image() const { return m_image; }
    bool failed() const { return m_failed; }
    // Why the last load failed, in words for the user ("The image is damaged: ..."); empty
    // after a load that succeeded.
    const std::string& error() const { return m_error; }
    bool profile_defaulted() const { return m_profileDefaulted; }
    const std::string& path() const { return m_path; }
    // The record the loader writes the source colour-profile name into; not owned.
    void set_settings(EditSettings* settings) { m_settings = settings; }

protected:
    std::string m_path;
    EditSettings* m_settings;
    cv::Mat m_image;
    bool m_profileDefaulted = false;
    bool m_failed = false;
    std::string m_error;
};

// A file's bytes as read, in huge pages when it is large; shared by copies.
class FileBytes {
public:
    FileBytes() = default;
    // `size` bytes, not cleared: the read fills them.
    explicit FileBytes(std::size_t size);

    std::uint8_t* data() { return m_data.get(); }
    std::span<const std::uint8_t> span() const { return {m_data.get(), m_size}; }

private:
    std::shared_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
};

class UniLoader_Raster : public UniLoader {
public:
    // Converts to the working space of `profiles`, which also keeps the embedded profile.
    UniLoader_Raster(std::string path, EditSettings* settings, bool sixteen_bit,
                     IccProfileManager& profiles);

    // readImage, then chooseIccProfile (also after a failed read, not after a throw).
    void load() override;
    // Reads the file once: its bytes stay until chooseIccProfile reads the profile from them.
    void readImage();
    // A grey or CMYK image (told by its embedded profile) is converted to the working space
    // through that profile and named so; otherwise the embedded profile is the source, or the
    // default one when there is none or it has a fault (`iccProfileFault`), which is logged.
    void chooseIccProfile();

private:
    // True when the image was grey or CMYK: converted, or failed when it could not be.
    bool convertGreyOrCmyk(cmsHPROFILE profile);
    // The working space as the source; `why` is logged as an error unless empty.
    void useDefaultProfile(const std::string& why);

    bool m_sixteenBit;
    IccProfileManager& m_profiles;
    FileBytes m_fileBytes;
};

// One read of a photo as the raster loader makes it: the file's bytes and their decode, or why
// there is none (the file could not be opened, or its bytes not decoded).
struct PhotoRead {
    FileBytes bytes;
    // Continuous CV_16UC3 or CV_8UC3 in 16 bits, CV_8UC3 in 8; empty when the read failed.
    cv::Mat image;
    std::string error;
};

// The file at `path` read whole and decoded in 16 bits (decodeImage16) or in 8 (decodeImage8).
PhotoRead readPhoto(const std::string& path, bool sixteenBit);

// An empty pointer for raw files: this system has no raw loader.
std::shared_ptr<UniLoader> makeLoader(const std::string& path, EditSettings* settings,
                                      bool sixteen_bit, IccProfileManager& profiles);

// An encoded JPEG, PNG or TIFF decoded with OpenCV's read flags by the decoder of its
// signature, and only after its header was read: other bytes are "not an image", a header of
// more than kMaxImagePixels is "too large (W × H)", and a JPEG cut short (its data ends before
// its last row, or it has no end marker) is "damaged". The error texts are for the user.
morvanta::expected<cv::Mat> decodeImageBytes(std::span<const std::uint8_t> bytes, int flags);
// The whole file decoded as decodeImageBytes does; empty on any failure, with the reason in
// `error` when one is given.
cv::Mat readFileBytes(const std::string& path, int flags, std::string* error = nullptr);
// Of a file read whole (`path` names it in errors): continuous CV_8UC3, or empty; throws
// std::runtime_error when the decoded image cannot become CV_8UC3.
cv::Mat decodeImage8(std::span<const std::uint8_t> bytes, const std::string& path,
                     std::string* error = nullptr);
// Continuous CV_16UC3 or CV_8UC3, or empty; other depths fall back to decodeImage8.
cv::Mat decodeImage16(std::span<const std::uint8_t> bytes, const std::string& path,
                      std::string* error = nullptr);
