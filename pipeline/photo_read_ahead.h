// The photo the editor is started on, read and decoded on a thread of its own while the program
// starts (its window, the device, the films), so that its open finds the pixels ready instead of
// reading them after the window is up: a 24 MP TIFF's quarter of a second then overlaps the
// set-up instead of following it. The raster loader that opens the same file in the same depth
// takes the read, once; any other open reads the file as before.
#pragma once

#include "pipeline/image_loader.h"

#include <cstdint>
#include <optional>
#include <string>

// While it lives, the read of one photo, made ahead of its open. Any thread.
class PhotoReadAhead {
public:
    // Starts reading `path` in 16 bits or 8; a raw file, or an empty path, starts nothing. A read
    // started before is let go.
    PhotoReadAhead(const std::string& path, bool sixteenBit);
    // Waits for a read still under way, and lets go of one never taken.
    ~PhotoReadAhead();
    PhotoReadAhead(const PhotoReadAhead&) = delete;
    PhotoReadAhead& operator=(const PhotoReadAhead&) = delete;

private:
    std::uint64_t m_id = 0;
};

// The read of `path` in that depth when one was started ahead and the file is still the one it
// read, waited for; nothing otherwise, and nothing on the second ask. A read that failed is not
// handed out: the loader reads again and reports the failure itself.
std::optional<PhotoRead> takePhotoReadAhead(const std::string& path, bool sixteenBit);

// Waits for a read still under way and lets go of one never taken, whoever owns it: the program's
// end, so that no read outlives it.
void finishPhotoReadAhead();

// Reads handed out by takePhotoReadAhead since the program started.
std::uint64_t photoReadAheadsTaken();
