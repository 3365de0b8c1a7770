// An image file's Exif, IPTC and XMP metadata and its embedded ICC profile, read and written with
// Exiv2 on an in-memory copy of the file, so any path works. Files are replaced whole (a temporary
// beside them, then a rename), never rewritten in place. Any thread; the XMP toolkit is set up
// once per process.
#pragma once

#include "pipeline/image_saver.h"

#include <exiv2/exiv2.hpp>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ImageMetadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    // With its packet text and the verbatim flag. A packet that does not parse is read as that
    // packet, verbatim, with no entries: it is written back as it was.
    Exiv2::XmpData xmp;
    StoredForm form; // how the file was stored, for the file that replaces it
};

// The program's own XMP namespace, registered under the prefix "morvanta".
inline constexpr const char* kMorvantaXmpNamespace = "http://ns.morvanta.com/xmp/1.0/";

bool readImageMetadata(const std::string& path, ImageMetadata& metadata);
// Replaces all Exif, IPTC and XMP data of the file with the record's.
bool writeImageMetadata(const std::string& path, const ImageMetadata& metadata);
// "Exif.Image.Orientation" becomes 1; the photo, thumbnail and XMP orientations go.
void resetOrientation(ImageMetadata& metadata);
// Sets the film, print and software note where the texts are not empty; errors are only logged.
// A verbatim XMP packet gets none of it (it is not known to parse), the Exif still the software.
void writeProfileXmp(ImageMetadata& metadata, const std::string& film, const std::string& print,
                     const std::string& software);
// False when the file has no profile, an empty one, or cannot be read; logs only the last.
bool readIccProfile(const std::string& path, std::vector<unsigned char>& profile);
// The same of a file already read whole (`path` names it in the log), without reading it again.
bool readIccProfile(std::span<const std::uint8_t> bytes, const std::string& path,
                    std::vector<unsigned char>& profile);
bool writeIccProfile(const std::string& path, const std::vector<unsigned char>& profile);
// Both reads in one pass over the file: (metadata read, profile found).
std::pair<bool, bool> readMetadataAndProfile(const std::string& path, ImageMetadata& metadata,
                                             std::vector<unsigned char>& profile);
// Makes the record describe `pixels` (CV_32FC4 RGBA, as `save_image` takes them), the image about
// to be written in place of the one it was read from: the Exif pixel dimensions (where present)
// become its size and a thumbnail the record holds becomes one of it.
void describeWrittenImage(ImageMetadata& metadata, const cv::Mat& pixels);
// Both writes in one pass over a whole encoded file in memory, which becomes the file with them,
// so a large image is written to disk once; an empty `profile` leaves the file's own. The result
// is read back: false (and the file unchanged) unless it holds the record's XMP, the program's
// note or the verbatim packet. `path` names the file in the log only.
bool embedMetadataAndProfile(std::vector<unsigned char>& file, const std::string& path,
                             const ImageMetadata& metadata,
                             const std::vector<unsigned char>& profile);

// The whole file as an Exiv2 image on a memory stream, metadata not yet read; empty on failure.
std::unique_ptr<Exiv2::Image> openMetadataImage(const std::string& path);
// Has Exiv2 write the metadata into the memory image, then replaces the file with its bytes.
bool writeMetadataImage(Exiv2::Image& image, const std::string& path);

// Starts the XMP toolkit and registers the program's namespace, once per process; the toolkit
// ends at exit. Every function above calls it; start-up may call it early.
void initializeXmp();
