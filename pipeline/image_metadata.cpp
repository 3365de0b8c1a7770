/*
 * Moves Exif, IPTC, XMP and ICC data between image files and the caller's record or buffer. Reads
 * by path load the file through openMetadataImage and let Exiv2 parse it, then copyMetadata and
 * copyProfile take out what was asked for. Writes parse the existing metadata first, replace parts
 * of it, and end either in writeMetadataImage or, for embedMetadataAndProfile, in the caller's
 * buffer after a read-back check. An XMP packet that does not parse travels as text with its
 * usePacket flag set, and the note writing, the embedding and the check all branch on that flag.
 * The reading and writing functions turn Exiv2 exceptions into a false result.
 */
#include "pipeline/image_metadata.h"

#include "pipeline/jpeg_encoder.h"

#include "app/atomic_write.h"
#include "app/logger.h"
#include "platform/xmp_toolkit.h"

#include <QFile>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr const char* kTag = "[Meta]";

// The program's namespace on the process-wide toolkit; the toolkit ends when the process exits,
// after every user of it.
class XmpToolkit {
public:
    XmpToolkit() {
        morvanta::platform::ensure_xmp_toolkit();
        try {
            // Exiv2 rejects an XMP key whose prefix is not registered, so this has to come before
            // any "Xmp.morvanta." key is built. A failure here is only logged; building such a key
            // would then throw where it is used.
            Exiv2::XmpProperties::registerNs(kMorvantaXmpNamespace, "morvanta");
        } catch (const Exiv2::AnyError& error) {
            Logger::instance().log("*ERROR*", kTag,
                                   "Morvanta XMP namespace registration failed:", error.what());
        }
    }
    ~XmpToolkit() { Exiv2::XmpParser::terminate(); }
    // Not copyable, since the destructor of a copy would terminate the toolkit while the first
    // object still stands for it.
    XmpToolkit(const XmpToolkit&) = delete;
    XmpToolkit& operator=(const XmpToolkit&) = delete;
};

// Returns null, with `failure` and the path logged, when the file cannot be opened as an image. An
// exception from readMetadata is not caught here: callers run this inside their own try block.
std::unique_ptr<Exiv2::Image> openAndRead(const std::string& path, const char* failure) {
    auto image = openMetadataImage(path);
    if (!image) {
        Logger::instance().log("*ERROR*", kTag, failure, path);
        return nullptr;
    }
    image->readMetadata();
    return image;
}

// Replaces the image's Exif, IPTC and XMP with the record's; its profile and comment stay.
void setMetadata(Exiv2::Image& image, const ImageMetadata& metadata) {
    image.setExifData(metadata.exif);
    image.setIptcData(metadata.iptc);
    // setXmpData also switches the image's own packet flag off, so the flag is set after it, not
    // before.
    image.setXmpData(metadata.xmp);
    // Entries edited in the record are only written when the packet is built from them.
    image.writeXmpFromPacket(metadata.xmp.usePacket());
    // The non-const xmpPacket() returns a reference to the image's packet text, so the assignment
    // stores it directly.
    if (metadata.xmp.usePacket()) {
        // Not through setXmpPacket, which refuses a packet that does not parse.
        image.xmpPacket() = metadata.xmp.xmpPacket();
    }
}

void logException(const Exiv2::AnyError& error, const std::string& path) {
    Logger::instance().log("*ERROR*", kTag, "Exiv2 Exception:", error.what(), path);
}

} // namespace

void initializeXmp() {
    // A function-local static is built on the first call, once even when several threads arrive
    // together, and destroyed at exit. Later calls cost only a check.
    static XmpToolkit toolkit;
}

std::unique_ptr<Exiv2::Image> openMetadataImage(const std::string& path) {
    initializeXmp();
    // Qt opens the file from the UTF-8 path, so Exiv2 sees only bytes and never the file name.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // readAll also gives an empty array on a read error, so an empty file and an unreadable one
    // end the same way.
    if (bytes.isEmpty()) {
        return nullptr;
    }
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
        const long written =
            io->write(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), bytes.size());
        if (written < bytes.size()) {
            return nullptr;
        }
        // The write left the position at the end of the stream; detecting the image type needs it
        // at the start.
        io->seek(0, Exiv2::BasicIo::beg);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        // Ownership moves from Exiv2's AutoPtr to the unique_ptr. If no type matched and the
        // pointer is null it stays null, so callers need a single test.
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (const Exiv2::AnyError&) {
        // No image type knows the bytes.
        return nullptr;
    }
}

bool writeMetadataImage(Exiv2::Image& image, const std::string& path) {
    try {
        // For an image from openMetadataImage this changes only the memory stream. The file on
        // disk is untouched until atomicWriteText, so each earlier return of false leaves it as it
        // was.
        image.writeMetadata();
    } catch (const Exiv2::AnyError&) {
        return false;
    }
    Exiv2::BasicIo& io = image.io();
    const long size = io.size();
    if (size <= 0) {
        return false;
    }
    try {
        if (io.open() != 0) {
            return false;
        }
        const Exiv2::byte* data = io.mmap(false);
        if (!data) {
            io.close();
            return false;
        }
        // Copied before munmap and close, because `data` is valid only while the stream is mapped.
        const std::string bytes(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(size));
        io.munmap();
        io.close();
        return atomicWriteText(path, bytes);
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

namespace {

// The final dot belongs to the match: without it, a longer prefix that merely begins with the same
// letters would count as the program's own.
constexpr const char* kProgramXmp = "Xmp.morvanta.";

// The TIFF field that holds the XMP packet. The packet is carried by the XMP record; a copy in
// the Exif, the more so one of a type the library does not know, is not written.
constexpr const char* kXmpField = "Exif.Image.XMLPacket";

void eraseXmpField(Exiv2::ExifData& exif) {
    for (auto it = exif.begin(); it != exif.end();) {
        // erase returns the entry after the removed one, so the iterator moves on exactly once
        // either way, and repeated fields all go.
        it = it->key() == kXmpField ? exif.erase(it) : std::next(it);
    }
}

// The field's bytes: the library leaves a TIFF's packet there when it does not parse.
std::string xmpFieldOf(const Exiv2::ExifData& exif) {
    const auto found = exif.findKey(Exiv2::ExifKey(kXmpField));
    // A missing field and an empty one both give an empty string, which the callers take as "no
    // packet".
    if (found == exif.end() || found->size() <= 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(found->size()), '\0');
    found->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// The packet as the file holds it, parsed or not.
std::string packetOf(Exiv2::Image& image) {
    const std::string& packet = image.xmpPacket();
    return packet.empty() ? xmpFieldOf(image.exifData()) : packet;
}

StoredForm storedFormOf(Exiv2::Image& image) {
    Exiv2::BasicIo& io = image.io();
    StoredForm form;
    // A stream that cannot be opened or mapped gives a default form instead of an error, so the
    // metadata is still read.
    if (io.open() != 0) {
        return form;
    }
    const long size = io.size();
    const Exiv2::byte* data = size > 0 ? io.mmap(false) : nullptr;
    if (data) {
        // Has to run before munmap, as it parses the mapped bytes.
        form = readStoredForm(data, static_cast<std::size_t>(size));
        io.munmap();
    }
    io.close();
    return form;
}

void copyMetadata(Exiv2::Image& image, ImageMetadata& metadata, const std::string& path) {
    metadata.exif = image.exifData();
    const std::string packet = packetOf(image);
    // Only the record's copy loses the field; the image keeps its own, which packetOf reads.
    eraseXmpField(metadata.exif);
    metadata.iptc = image.iptcData();
    metadata.xmp = image.xmpData();
    // A packet without entries means the library has not parsed it, as with one found in the TIFF
    // field. It is tried once more here, and decode returns 0 on success.
    if (metadata.xmp.empty() && !packet.empty()) {
        Exiv2::XmpData parsed;
        if (Exiv2::XmpParser::decode(parsed, packet) == 0) {
            metadata.xmp = parsed;
        } else {
            // The library drops a packet it cannot parse and would write the file with none: it
            // is kept as it is, with nothing added to it.
            metadata.xmp.clear();
            metadata.xmp.setPacket(packet);
            // setPacket switches this flag off, so it must be set afterwards.
            metadata.xmp.usePacket(true);
            Logger::instance().log("INFO", kTag,
                                   "The XMP packet does not parse; it is kept unparsed, as it is, "
                                   "without the program's note:",
                                   path);
        }
    }
    // Entries can arrive without their packet text. The text is added, and the flag is saved and
    // put back around setPacket, which would otherwise turn a verbatim packet into an ordinary
    // one.
    if (metadata.xmp.xmpPacket().empty() && !packet.empty()) {
        const bool verbatim = metadata.xmp.usePacket();
        metadata.xmp.setPacket(packet);
        metadata.xmp.usePacket(verbatim);
    }
    metadata.form = storedFormOf(image);
}

bool copyProfile(Exiv2::Image& image, std::vector<unsigned char>& profile) {
    // `profile` is assigned only when there is something to copy; on false it keeps its former
    // content.
    const Exiv2::DataBuf* buffer = image.iccProfileDefined() ? image.iccProfile() : nullptr;
    if (!buffer || buffer->size_ <= 0) {
        return false;
    }
    profile.assign(buffer->pData_, buffer->pData_ + buffer->size_);
    return true;
}

} // namespace

// When the file cannot be opened `metadata` stays untouched, but an exception during copyMetadata
// can leave it partly filled, so it should not be used after false.
bool readImageMetadata(const std::string& path, ImageMetadata& metadata) {
    try {
        auto image = openAndRead(path, "Exiv2 could not open image:");
        if (!image) {
            return false;
        }
        copyMetadata(*image, metadata, path);
        Logger::instance().log("DEBUG", kTag, "Metadata read successfully for:", path);
        return true;
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
}

std::pair<bool, bool> readMetadataAndProfile(const std::string& path, ImageMetadata& metadata,
                                             std::vector<unsigned char>& profile) {
    try {
        auto image = openAndRead(path, "Exiv2 could not open image:");
        if (!image) {
            return {false, false};
        }
        copyMetadata(*image, metadata, path);
        Logger::instance().log("DEBUG", kTag, "Metadata read successfully for:", path);
        // A file without a profile gives {true, false}: the second value says nothing about
        // whether the read succeeded.
        return {true, copyProfile(*image, profile)};
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return {false, false};
    }
}

bool writeImageMetadata(const std::string& path, const ImageMetadata& metadata) {
    try {
        auto image = openMetadataImage(path);
        if (!image) {
            Logger::instance().log("*ERROR*", kTag,
                                   "Exiv2 could not open image for writing metadata:", path);
            return false;
        }
        // Loads the profile and comment that setMetadata leaves alone, so that they are there to
        // be written again.
        image->readMetadata();
        setMetadata(*image, metadata);
        if (writeMetadataImage(*image, path)) {
            Logger::instance().log("DEBUG", kTag, "Metadata saved successfully for:", path);
            return true;
        }
        Logger::instance().log("*ERROR*", kTag, "Failed to write metadata back to file:", path);
        return false;
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
}

void resetOrientation(ImageMetadata& metadata) {
    static const std::set<std::string> kOtherOrientations{"Exif.Photo.Orientation",
                                                          "Exif.Thumbnail.Orientation"};
    // operator[] adds the tag when it is missing, and the cast selects the unsigned short type
    // that Exif uses for it. The value 1 means upright; the other orientation entries are removed
    // below because they could contradict it.
    metadata.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    for (auto it = metadata.exif.begin(); it != metadata.exif.end();) {
        it = kOtherOrientations.contains(it->key()) ? metadata.exif.erase(it) : std::next(it);
    }
    for (auto it = metadata.xmp.begin(); it != metadata.xmp.end();) {
        it = it->key() == "Xmp.tiff.Orientation" ? metadata.xmp.erase(it) : std::next(it);
    }
}

void writeProfileXmp(ImageMetadata& metadata, const std::string& film, const std::string& print,
                     const std::string& software) {
    // The "Xmp.morvanta." keys below can be parsed only once the namespace is registered.
    initializeXmp();
    try {
        // A verbatim packet is written as it is: entries added to the record would not be.
        const bool toXmp = !metadata.xmp.usePacket();
        // An empty text leaves an existing entry in place; it does not clear it. With a verbatim
        // packet, an empty `film` and a `software` of "2.0", only Exif.Image.Software changes.
        if (toXmp && !film.empty()) {
            metadata.xmp["Xmp.morvanta.FilmProfile"] = film;
        }
        if (toXmp && !print.empty()) {
            metadata.xmp["Xmp.morvanta.PrintProfile"] = print;
        }
        if (!software.empty()) {
            if (toXmp) {
                metadata.xmp["Xmp.morvanta.Version"] = software;
            }
            metadata.exif["Exif.Image.Software"] = software;
        }
    } catch (const Exiv2::AnyError& error) {
        Logger::instance().log("*ERROR*", kTag, "Writing Morvanta info failed:", error.what());
    }
}

void describeWrittenImage(ImageMetadata& metadata, const cv::Mat& pixels) {
    // Pixels that are empty or of another type leave the record entirely as it was, old sizes and
    // thumbnail included.
    if (pixels.empty() || pixels.type() != CV_32FC4) {
        return;
    }
    Exiv2::ExifData& exif = metadata.exif;
    const auto setSize = [&exif](const char* key, int value) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found == exif.end()) {
            return;
        }
        // A tag stored as unsigned short keeps that type while the value fits: 6000 stays short,
        // but 70000 exceeds 65535 and is stored as a 32-bit value. Tags of other types become
        // 32-bit too.
        if (found->typeId() == Exiv2::unsignedShort && value <= 0xFFFF) {
            *found = static_cast<std::uint16_t>(value);
        } else {
            *found = static_cast<std::uint32_t>(value);
        }
    };
    setSize("Exif.Photo.PixelXDimension", pixels.cols);
    setSize("Exif.Photo.PixelYDimension", pixels.rows);
    setSize("Exif.Image.ImageWidth", pixels.cols);
    setSize("Exif.Image.ImageLength", pixels.rows);

    // Works on the record's Exif by reference, so erase and setJpegThumbnail below edit `metadata`
    // itself.
    Exiv2::ExifThumb thumbnail(exif);
    // An empty type means the record has no thumbnail, and none is added.
    if (std::string(thumbnail.mimeType()).empty()) {
        return;
    }
    // The size cameras use (160 by 120), the written image's shape.
    constexpr double kLongSide = 160.0;
    // The longer side becomes 160 and small images are not enlarged. For 6000 by 4000 the scale is
    // 160 / 6000, giving 160 by 107; 100 by 80 keeps its size.
    const double scale = std::min(1.0, kLongSide / std::max(pixels.cols, pixels.rows));
    // The lower bound of 1 matters for very long images: 20000 by 50 scales to a height of 0.4,
    // which rounds to 0, and resize cannot make an empty image.
    const cv::Size size(std::max(1, static_cast<int>(std::lround(pixels.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(pixels.rows * scale))));
    cv::Mat small;
    // Shrinking first means the colour and depth conversions below handle only the few thumbnail
    // pixels. INTER_AREA averages the source pixels, which avoids aliasing at such strong
    // reductions.
    cv::resize(pixels, small, size, 0, 0, cv::INTER_AREA);
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_RGBA2BGR);
    // Maps 0 to 1 onto 0 to 255. convertTo saturates, so a value of 1.2 gives 255 and does not
    // wrap round.
    bgr.convertTo(bgr, CV_8UC3, 255.0);
    std::vector<uchar> jpeg;
    if (!encodeJpeg(bgr, 90, JpegForm{}, jpeg)) {
        // An old picture is worse than none.
        thumbnail.erase();
        return;
    }
    // A thumbnail of another type, such as TIFF strips, has tags that do not describe a JPEG, so
    // it is erased before the new one is set. A JPEG one is overwritten and keeps its remaining
    // tags.
    const bool wasJpeg = std::string(thumbnail.mimeType()) == "image/jpeg";
    if (!wasJpeg) {
        thumbnail.erase();
    }
    thumbnail.setJpegThumbnail(jpeg.data(), static_cast<long>(jpeg.size()));
}

bool readIccProfile(const std::string& path, std::vector<unsigned char>& profile) {
    try {
        auto image = openAndRead(path, "Exiv2 could not open image:");
        // A file that did not open gives false here without reaching copyProfile; openAndRead has
        // already logged it.
        return image && copyProfile(*image, profile);
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
}

bool readIccProfile(std::span<const std::uint8_t> bytes, const std::string& path,
                    std::vector<unsigned char>& profile) {
    if (bytes.empty()) {
        return false;
    }
    initializeXmp();
    // Declared outside the try so that an unknown type, whether reported by an exception or by a
    // null pointer, reaches the same check and is logged once.
    Exiv2::Image::AutoPtr image;
    try {
        // Reads the caller's bytes in place: only a write would copy them.
        image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    } catch (const Exiv2::AnyError&) {
    }
    if (!image.get()) {
        Logger::instance().log("*ERROR*", kTag, "Exiv2 could not open image:", path);
        return false;
    }
    try {
        image->readMetadata();
        return copyProfile(*image, profile);
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
}

bool writeIccProfile(const std::string& path, const std::vector<unsigned char>& profile) {
    try {
        auto image = openAndRead(path, "Exiv2 could not open image for writing ICC profile:");
        if (!image) {
            return false;
        }
        // The buffer takes its own copy, so the caller's profile is not tied to the image.
        Exiv2::DataBuf buffer(profile.data(), static_cast<long>(profile.size()));
        // The true asks Exiv2 to check the profile, including the length stated in its header. A
        // profile that fails throws, and the function returns false before anything is written.
        image->setIccProfile(buffer, true);
        const bool written = writeMetadataImage(*image, path);
        if (!written) {
            Logger::instance().log("*ERROR*", kTag,
                                   "Failed to write ICC profile back to file:", path);
        }
        return written;
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
}

namespace {

// Reads the written file back as any reader would: a verbatim packet must come back as it was,
// and every entry of the program's namespace with its value.
bool holdsRecordedXmp(std::vector<unsigned char>& file, const Exiv2::XmpData& recorded) {
    const bool verbatim = recorded.usePacket();
    bool programs = false;
    for (const Exiv2::Xmpdatum& datum : recorded) {
        programs = programs || datum.key().starts_with(kProgramXmp);
    }
    // With neither a verbatim packet nor a program entry there is nothing to verify, and the cost
    // of parsing the file again is saved.
    if (!verbatim && !programs) {
        return true;
    }
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(file.data(), static_cast<long>(file.size())));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) {
            return false;
        }
        image->readMetadata();
        if (verbatim) {
            // Compared byte for byte, since a packet that does not parse has no entries to
            // compare.
            return packetOf(*image) == recorded.xmpPacket();
        }
        const Exiv2::XmpData& written = image->xmpData();
        for (const Exiv2::Xmpdatum& datum : recorded) {
            if (!datum.key().starts_with(kProgramXmp)) {
                continue;
            }
            // Values are compared as text, and a missing entry fails like a changed one. Entries
            // of other namespaces are skipped, so a difference there does not reject the file.
            const auto found = written.findKey(Exiv2::XmpKey(datum.key()));
            if (found == written.end() || found->toString() != datum.toString()) {
                return false;
            }
        }
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

} // namespace

bool embedMetadataAndProfile(std::vector<unsigned char>& file, const std::string& path,
                             const ImageMetadata& metadata,
                             const std::vector<unsigned char>& profile) {
    initializeXmp();
    // The new bytes gather here and reach `file` only in the final swap, so every failure on the
    // way leaves the caller's buffer as it was.
    std::vector<unsigned char> result;
    try {
        // The stream reads the caller's bytes in place until it writes.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(file.data(), static_cast<long>(file.size())));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) {
            Logger::instance().log("*ERROR*", kTag,
                                   "Exiv2 could not open image for writing metadata:", path);
            return false;
        }
        // As in writeImageMetadata, this keeps the comment, and also the file's own profile when
        // `profile` is empty.
        image->readMetadata();
        setMetadata(*image, metadata);
        if (!profile.empty()) {
            Exiv2::DataBuf buffer(profile.data(), static_cast<long>(profile.size()));
            image->setIccProfile(buffer, true);
        }
        image->writeMetadata();
        Exiv2::BasicIo& written = image->io();
        const long size = written.size();
        if (size <= 0 || written.open() != 0) {
            Logger::instance().log("*ERROR*", kTag, "Failed to write metadata back to file:", path);
            return false;
        }
        // A failed mapping leaves `result` empty; the stream is still closed, and the check after
        // the try block reports the failure.
        const Exiv2::byte* data = written.mmap(false);
        if (data) {
            result.assign(data, data + size);
            written.munmap();
        }
        written.close();
    } catch (const Exiv2::AnyError& error) {
        logException(error, path);
        return false;
    }
    if (result.empty()) {
        Logger::instance().log("*ERROR*", kTag, "Failed to write metadata back to file:", path);
        return false;
    }
    // Checked before the swap, so a file that lost the XMP note or the verbatim packet never
    // replaces the caller's bytes.
    if (!holdsRecordedXmp(result, metadata.xmp)) {
        Logger::instance().log("*ERROR*", kTag,
                               "The written file does not hold the program's XMP:", path);
        return false;
    }
    // The image and the stream that borrowed the old bytes ended with the try block, so nothing
    // still points into `file`. The swap itself copies no data.
    file.swap(result);
    Logger::instance().log("DEBUG", kTag, "Metadata saved successfully for:", path);
    return true;
}
