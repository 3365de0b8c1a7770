/*
 * Encodes BGR images as TIFF and decodes the same layout, with libtiff working on memory through
 * client procedures. encodeTiff cuts the rows into bands of whole strips; compressBand has libtiff
 * write each band as a small TIFF of its own and lifts out the compressed strips; a last writer
 * then stores them raw, in order, in one file. Both stages pass the same Layout through describe,
 * or the directory would not match the strips. decodeTiff gives each range of bands its own reader
 * over the shared bytes, and readTiffOptions collects settings in the form encodeTiff takes.
 */
#include "pipeline/tiff_encoder.h"

#include "platform/huge_pages.h"
#include "platform/parallel_loop.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// A growing file in memory for libtiff's client interface.
struct MemoryFile {
    std::vector<uchar> data;
    // Shared by reads and writes, as in an ordinary file; a seek may leave it past the end of the
    // data.
    std::size_t position = 0;
};

MemoryFile& fileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = fileOf(handle);
    if (size <= 0 || file.position >= file.data.size()) {
        return 0;
    }
    // A read across the end is cut short: with 100 bytes held and position 90, a request for 32
    // gives 10.
    const std::size_t count =
        std::min(static_cast<std::size_t>(size), file.data.size() - file.position);
    std::memcpy(buffer, file.data.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = fileOf(handle);
    if (size <= 0) {
        return 0;
    }
    // Writing inside the data overwrites and keeps the size: 4 bytes at position 4 of 100 leave
    // 100. Writing past the end grows it, and resize fills any gap left by a seek with zeros.
    const std::size_t end = file.position + static_cast<std::size_t>(size);
    if (end > file.data.size()) {
        file.data.resize(end);
    }
    std::memcpy(file.data.data() + file.position, buffer, static_cast<std::size_t>(size));
    file.position = end;
    return size;
}

// SEEK_SET leaves the base at 0. toff_t is unsigned, so a step backwards arrives as a huge offset,
// and the addition wraps round to the right place.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = fileOf(handle);
    std::size_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        base = file.data.size();
    }
    file.position = base + static_cast<std::size_t>(offset);
    return static_cast<toff_t>(file.position);
}

// Nothing is released: the buffer belongs to the caller, and encodeTiff still takes the bytes out
// after the close.
int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<toff_t>(fileOf(handle).data.size());
}

// Zero tells libtiff that there is no mapping, and it uses the read procedure instead.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// Failures are told by the results; libtiff's own text would go to the standard error.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    // Non-zero marks the message as handled, so libtiff does not pass it on to its global handler.
    return 1;
}

// Opens through client procedures, libtiff's messages silenced.
TIFF* openQuietly(const char* mode, thandle_t handle, TIFFReadWriteProc read,
                  TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                  TIFFMapFileProc map = mapNothing) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    // closeMemory and unmapNothing ignore the handle, which is why they serve both MemoryFile and
    // MemoryView.
    TIFF* tiff = TIFFClientOpenExt("memory", mode, handle, read, write, seek, closeMemory, size,
                                   map, unmapNothing, options);
    // The handlers were copied into the TIFF when it opened, so the options can go whether or not
    // that succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// Owns an open TIFF; null when it did not open.
class TiffHandle {
public:
    explicit TiffHandle(TIFF* tiff)
        : m_tiff(tiff) {}
    // Closing a writer can still write, so the MemoryFile has to outlive this object: declare the
    // file first and the handle after it.
    ~TiffHandle() {
        if (m_tiff) {
            TIFFClose(m_tiff);
        }
    }
    // A copy would close the same TIFF twice.
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    TIFF* get() const { return m_tiff; }
    // For a caller that needs the finished file before the scope ends. The TIFF must be open; the
    // pointer is cleared so that the destructor does not close it again.
    void close() {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }

private:
    TIFF* m_tiff = nullptr;
};

// Keeps the address of the file as libtiff's handle, so the file must not move while the writer is
// open.
class Writer : public TiffHandle {
public:
    explicit Writer(MemoryFile& file)
        : TiffHandle(openQuietly("w", &file, readMemory, writeMemory, seekMemory, sizeOfMemory)) {}
};

// A file in memory that is only read, in place.
struct MemoryView {
    // Not owned: the bytes must stay in place for as long as a Reader uses the view.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

MemoryView& viewOf(thandle_t handle) {
    return *static_cast<MemoryView*>(handle);
}

tmsize_t readView(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryView& view = viewOf(handle);
    if (size <= 0 || view.position >= view.size) {
        return 0;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(size), view.size - view.position);
    std::memcpy(buffer, view.data + view.position, count);
    view.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekView(thandle_t handle, toff_t offset, int whence) {
    MemoryView& view = viewOf(handle);
    std::size_t base = 0;
    if (whence == SEEK_CUR) {
        base = view.position;
    } else if (whence == SEEK_END) {
        base = view.size;
    }
    view.position = base + static_cast<std::size_t>(offset);
    return static_cast<toff_t>(view.position);
}

toff_t sizeOfView(thandle_t handle) {
    return static_cast<toff_t>(viewOf(handle).size);
}

// The view as libtiff's mapped file: strips are decoded from it where they lie, not copied first.
int mapView(thandle_t handle, void** base, toff_t* size) {
    const MemoryView& view = viewOf(handle);
    *base = const_cast<unsigned char*>(view.data);
    *size = static_cast<toff_t>(view.size);
    return 1;
}

class Reader : public TiffHandle {
public:
    // "c": the strips as stored, not cut into smaller ones for reading.
    explicit Reader(MemoryView& view)
        : TiffHandle(
              openQuietly("rc", &view, readView, writeNothing, seekView, sizeOfView, mapView)) {}
};

// The codecs for which libtiff knows the predictor tag. describe sets the tag for these alone,
// since with any other codec setting it fails.
bool takesPredictor(std::uint16_t compression) {
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA ||
           compression == COMPRESSION_ZSTD;
}

// Being lossless is not enough: the codec must also be built into the libtiff in use, which is
// asked at run time.
bool writesLosslessly(std::uint16_t compression) {
    return (compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS ||
            takesPredictor(compression)) &&
           TIFFIsCODECConfigured(compression);
}

struct Layout {
    int width = 0;
    int height = 0;
    int bitsPerSample = 8;
    // At least 1, as encodeTiff divides by it.
    int rowsPerStrip = 1;
    TiffOptions options;
};

// Sets the whole directory before any strip is written and stops at the first field refused. A
// null TIFF gives false, so callers need not check that the writer opened.
bool describe(TIFF* tiff, const Layout& layout) {
    const TiffOptions& options = layout.options;
    const bool described = tiff && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width) &&
                           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height) &&
                           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) &&
                           TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression) &&
                           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip) &&
                           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                           TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    if (!described) {
        return false;
    }
    // Must come after the compression is set: the codec chosen there is what makes the predictor
    // tag known to libtiff.
    if (takesPredictor(options.compression) &&
        !TIFFSetField(tiff, TIFFTAG_PREDICTOR, options.predictor)) {
        return false;
    }
    return !options.resolution ||
           (TIFFSetField(tiff, TIFFTAG_XRESOLUTION, options.xResolution) &&
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, options.yResolution) &&
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, options.resolutionUnit));
}

// The compressed strips of rows [firstRow, endRow), which start a strip.
struct Band {
    int firstRow = 0;
    int endRow = 0;
    std::vector<std::vector<uchar>> strips;
    // Stays false on every early return of compressBand; encodeTiff gives up if one band has it
    // so.
    bool ok = false;
};

// The two rows must not overlap: the first sample written would replace the blue that is read
// last.
template <class Sample>
void toRgb(const Sample* bgr, Sample* rgb, int width) {
    for (int x = 0; x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
    }
}

// Runs on several threads at once, each call changing its own band only. The layout is taken by
// value because its height becomes that of the band. The small TIFF written here is scratch: just
// its strips are kept, and they equal those of a whole-image encode because the codec and the
// differencing start afresh at each strip.
void compressBand(const cv::Mat& bgr, Layout layout, Band& band) {
    MemoryFile file;
    Writer writer(file);
    layout.height = band.endRow - band.firstRow;
    if (!describe(writer.get(), layout)) {
        return;
    }
    // libtiff differences the row it is given in place: each row goes through a copy.
    std::vector<uchar> row(bgr.step[0]);
    for (int y = 0; y < layout.height; ++y) {
        if (bgr.depth() == CV_16U) {
            toRgb(bgr.ptr<ushort>(band.firstRow + y), reinterpret_cast<ushort*>(row.data()),
                  bgr.cols);
        } else {
            toRgb(bgr.ptr<uchar>(band.firstRow + y), row.data(), bgr.cols);
        }
        if (TIFFWriteScanline(writer.get(), row.data(), static_cast<uint32_t>(y), 0) < 0) {
            return;
        }
    }
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    // The last strip may still be in libtiff's buffer; without the flush its offset and byte count
    // would not be in the tables read next. The tables belong to the TIFF and are valid while the
    // writer is open.
    if (!TIFFFlushData(writer.get()) ||
        !TIFFGetField(writer.get(), TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(writer.get(), TIFFTAG_STRIPBYTECOUNTS, &counts)) {
        return;
    }
    const uint32_t strips = TIFFNumberOfStrips(writer.get());
    band.strips.resize(strips);
    for (uint32_t s = 0; s < strips; ++s) {
        // Keeps the copy below within the bytes really written.
        if (offsets[s] + counts[s] > file.data.size()) {
            return;
        }
        const auto begin = file.data.begin() + static_cast<std::ptrdiff_t>(offsets[s]);
        band.strips[s].assign(begin, begin + static_cast<std::ptrdiff_t>(counts[s]));
    }
    band.ok = true;
}

} // namespace

// The quotient rounds down: a row of 3000 bytes gives 8192 / 3000 = 2 rows, and one of 9000 bytes
// gives 0, raised to 1. A row length of 0 is counted as 1 to avoid dividing by it.
int tiffRowsPerStrip(std::size_t bytesPerRow, int height) {
    const auto fitting =
        static_cast<int>((std::size_t{1} << 13) / std::max<std::size_t>(1, bytesPerRow));
    return std::max(1, std::min(height, fitting));
}

namespace {

// Works in place, turning the file's R, G, B into the B, G, R of the result; green stays where it
// is.
template <class Sample>
void swapRedAndBlue(unsigned char* row, std::size_t pixels) {
    auto* samples = reinterpret_cast<Sample*>(row);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::swap(samples[3 * i], samples[3 * i + 2]);
    }
}

bool decodable(std::uint16_t compression) {
    return (compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS ||
            takesPredictor(compression)) &&
           TIFFIsCODECConfigured(compression);
}

// Below this many strips the threads would have too little to share.
constexpr tstrip_t kFewStrips = 8;

} // namespace

// bgr is assigned at the very end, so on false it still holds what the caller passed.
bool decodeTiff(const unsigned char* data, std::size_t size, bool sixteenBits, cv::Mat& bgr) {
    MemoryView view{data, size};
    const Reader reader(view);
    TIFF* tiff = reader.get();
    if (!tiff || TIFFIsTiled(tiff)) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t planar = 0;
    std::uint16_t format = 0;
    std::uint16_t orientation = 0;
    std::uint16_t compression = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    // Width, height and photometric must be in the file; for the others libtiff supplies the TIFF
    // default when the tag is missing, so a file that leaves out its orientation still counts as
    // top left.
    const bool described =
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) &&
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool ours = described && width > 0 && height > 0 && photometric == PHOTOMETRIC_RGB &&
                      (bits == 8 || (bits == 16 && sixteenBits)) && samples == 3 &&
                      extraCount == 0 && planar == PLANARCONFIG_CONTIG &&
                      format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT &&
                      decodable(compression) && rowsPerStrip > 0;
    if (!ours) {
        return false;
    }
    // A file without the tag reports the largest 32-bit value, meaning one strip for everything;
    // clamping makes that the height.
    rowsPerStrip = std::min(rowsPerStrip, height);
    const tstrip_t strips = TIFFNumberOfStrips(tiff);
    const std::size_t rowBytes = std::size_t{width} * 3 * (bits / 8);
    // The strip count must be the height divided by the rows per strip, rounded up, and libtiff's
    // row length must equal the packed one, because the loop below computes where each strip lands
    // from these numbers.
    if (strips < kFewStrips || strips != (height + rowsPerStrip - 1) / rowsPerStrip ||
        TIFFScanlineSize64(tiff) != static_cast<std::uint64_t>(rowBytes)) {
        return false;
    }
    cv::Mat image = morvanta::platform::large_mat(static_cast<int>(height), static_cast<int>(width),
                                                  bits == 16 ? CV_16UC3 : CV_8UC3);
    // A few bands per thread even out strips that decode at different speeds; each band opens
    // the bytes with a reader of its own, as libtiff's are not shared between threads.
    const int bands = static_cast<int>(
        std::min<tstrip_t>(strips, static_cast<tstrip_t>(std::max(1, cv::getNumThreads()) * 4)));
    // Set by whichever thread fails first; the others see it before their next band and stop.
    std::atomic<bool> failed{false};
    morvanta::platform::parallelFor(cv::Range(0, bands), [&](const cv::Range& range) {
        MemoryView own{data, size};
        const Reader mine(own);
        if (!mine.get()) {
            failed = true;
            return;
        }
        for (int band = range.start; band < range.end && !failed; ++band) {
            // Neighbouring bands share the same bound, so no strip is skipped or read twice. With
            // 100 strips and 32 bands, band 0 takes strips 0 to 2, band 1 takes 3 to 5 and band 31
            // takes 96 to 99. The product is formed in 64 bits to keep it from overflowing.
            const auto first = static_cast<tstrip_t>(std::uint64_t{strips} * band / bands);
            const auto last = static_cast<tstrip_t>(std::uint64_t{strips} * (band + 1) / bands);
            for (tstrip_t strip = first; strip < last; ++strip) {
                const std::uint32_t row = strip * rowsPerStrip;
                // The last strip may be short: with 1001 rows and 2 per strip, strip 500 starts at
                // row 1000 and has 1 row.
                const std::uint32_t rows = std::min(rowsPerStrip, height - row);
                const auto wanted = static_cast<tmsize_t>(rows * rowBytes);
                unsigned char* into = image.ptr(static_cast<int>(row));
                // Decodes straight into the image, several rows in one go, so the rows of the
                // image must lie without gaps. Strips cover separate rows, which lets the threads
                // write without a lock.
                if (TIFFReadEncodedStrip(mine.get(), strip, into, wanted) != wanted) {
                    failed = true;
                    return;
                }
                if (bits == 16) {
                    swapRedAndBlue<std::uint16_t>(into, std::size_t{rows} * width);
                } else {
                    swapRedAndBlue<std::uint8_t>(into, std::size_t{rows} * width);
                }
            }
        }
    });
    if (failed) {
        return false;
    }
    bgr = image;
    return true;
}

// Each setting is taken over on its own: one that is missing or unusable keeps its default without
// discarding the others.
TiffOptions readTiffOptions(const unsigned char* data, std::size_t size) {
    TiffOptions options;
    // The size test comes first and keeps the indexing within the data. 42 sits in the low byte of
    // a 16-bit number, hence index 2 for little-endian "II" and 3 for big-endian "MM". BigTIFF
    // carries 43 and gets the defaults.
    const bool signature = size >= 8 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42) ||
                                         (data[0] == 'M' && data[1] == 'M' && data[3] == 42));
    if (!signature) {
        return options;
    }
    MemoryView view{data, size};
    Reader reader(view);
    TIFF* tiff = reader.get();
    if (!tiff) {
        return options;
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    // A source in a lossy codec such as JPEG fails this and keeps the default LZW with its
    // predictor.
    if (writesLosslessly(compression)) {
        options.compression = compression;
        // Without the field there is none; a floating-point one becomes the differencing of
        // the integer samples written.
        std::uint16_t predictor = PREDICTOR_NONE;
        const bool read =
            takesPredictor(compression) && TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
        options.predictor =
            read && predictor != PREDICTOR_NONE ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
    }
    std::uint32_t rows = 0;
    // Tiles have no rows per strip; the 0 left in place makes encodeTiff choose.
    if (!TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows) && rows > 0) {
        options.rowsPerStrip = rows;
    }
    float x = 0;
    float y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    // Taken only as a pair, and only when both are positive and finite; an unknown unit then falls
    // back to inches.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 && std::isfinite(x) &&
        std::isfinite(y)) {
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        options.resolution = true;
        options.xResolution = x;
        options.yResolution = y;
        options.resolutionUnit =
            unit >= RESUNIT_NONE && unit <= RESUNIT_CENTIMETER ? unit : RESUNIT_INCH;
    }
    return options;
}

bool encodeTiff(const cv::Mat& bgr, std::vector<uchar>& bytes, const TiffOptions& options) {
    if ((bgr.type() != CV_8UC3 && bgr.type() != CV_16UC3) || bgr.empty() || !bgr.isContinuous()) {
        return false;
    }
    Layout layout;
    layout.width = bgr.cols;
    layout.height = bgr.rows;
    layout.bitsPerSample = bgr.depth() == CV_16U ? 16 : 8;
    // Compared as unsigned before the cast: a stored value of 4294967295 for an image of 3000 rows
    // becomes 3000, where a direct cast to int would give -1.
    layout.rowsPerStrip = options.rowsPerStrip > 0
                              ? static_cast<int>(std::min<std::uint32_t>(
                                    options.rowsPerStrip, static_cast<std::uint32_t>(bgr.rows)))
                              : tiffRowsPerStrip(bgr.step[0], bgr.rows);
    layout.options = options;
    // Covers options filled in by a caller as well as those from readTiffOptions; the predictor is
    // replaced too, so that it suits the new codec.
    if (!writesLosslessly(layout.options.compression)) {
        layout.options.compression = COMPRESSION_LZW;
        layout.options.predictor = PREDICTOR_HORIZONTAL;
    }

    // Whole strips per band, one band per hardware thread.
    const int strips = (bgr.rows + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
    const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int bands = std::min(threads, strips);
    // Rounding up can leave fewer bands than threads: 10 strips on 8 threads make 2 per band and
    // so 5 bands.
    const int stripsPerBand = (strips + bands - 1) / bands;
    std::vector<Band> work;
    for (int first = 0; first < strips; first += stripsPerBand) {
        Band band;
        // A band starts on a strip boundary of the whole image, so only the image's last strip can
        // be short.
        band.firstRow = first * layout.rowsPerStrip;
        band.endRow = std::min(bgr.rows, (first + stripsPerBand) * layout.rowsPerStrip);
        work.push_back(std::move(band));
    }
    morvanta::platform::parallelFor(
        cv::Range(0, static_cast<int>(work.size())), [&](const cv::Range& part) {
            for (int i = part.start; i < part.end; ++i) {
                compressBand(bgr, layout, work[static_cast<std::size_t>(i)]);
            }
        });

    std::size_t total = 0;
    for (const Band& band : work) {
        if (!band.ok) {
            return false;
        }
        for (const auto& strip : band.strips) {
            total += strip.size();
        }
    }
    MemoryFile file;
    // The strips, their two tables and the directory.
    file.data.reserve(total + static_cast<std::size_t>(strips) * 16 + 4096);
    Writer writer(file);
    if (!describe(writer.get(), layout)) {
        return false;
    }
    // Bands and their strips are visited in image order, so a running count is the strip's number
    // in the whole file.
    uint32_t index = 0;
    for (Band& band : work) {
        for (auto& strip : band.strips) {
            const auto size = static_cast<tmsize_t>(strip.size());
            // Stored as it is, without passing through the codec again; the compression and
            // predictor set by describe tell a reader how to undo it.
            if (TIFFWriteRawStrip(writer.get(), index++, strip.data(), size) != size) {
                return false;
            }
            // Swapping with an empty vector frees the memory at once, where clear() would keep it,
            // so the strips and the growing file are not both held in full.
            std::vector<uchar>().swap(strip);
        }
    }
    if (!TIFFWriteDirectory(writer.get())) {
        return false;
    }
    // Closing lets libtiff finish its writes into file.data, so it has to come before the move.
    writer.close();
    bytes = std::move(file.data);
    return true;
}
