// Apply and Cancel, the two commands that end the editing of the host's image. Apply renders the
// edit at full resolution, converts it to the chosen output profile or back to the image's own,
// and replaces the file with one rename, metadata and profile included; the window closes only
// when that succeeded. GUI thread.
#pragma once

#include "commands/command_host.h"
#include "pipeline/image_metadata.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

struct ProcessingGuard;

namespace morvanta::platform {
class CoreAssetsManager;
}

namespace commands {

// What the original file holds besides its pixels.
struct OriginalMetadata {
    ImageMetadata metadata;
    std::vector<unsigned char> icc;
    bool haveMetadata = false;
    bool haveIcc = false;
};

// Any thread: it only reads the file.
OriginalMetadata readOriginalMetadata(const std::string& path);

// The finished render and where it goes.
struct AppliedImage {
    std::string path;          // the opened file; a raw file gets "<stem>.jpg" beside it
    cv::Mat rendered;          // CV_32FC4 RGBA in the working profile
    std::string sourceProfile; // the name the pixels are converted back to
    // The profile chosen in the output panel; empty, or a name no profile has: the source's.
    std::string outputProfile;
    int bitDepth = 8;
    std::string filmCaption;
    std::string printCaption;
    std::string software; // "Morvanta Zoravuzaz " + the version
    // Read from the file beforehand (Apply reads it while the engine renders); none: read here.
    std::optional<OriginalMetadata> original;
};

// Converts to the chosen output profile, else back to the source profile (the working space
// when no profile has that name), encodes, and gives a temporary file beside the target the
// original's metadata (orientation reset, the program's note) and the profile the pixels were
// converted to (none for an untagged original written in the working space unless that was
// chosen) before renaming it over the target. True only when all of it was written; otherwise the
// file is as it was and `error` says why.
bool writeAppliedImage(const AppliedImage& image, IccProfileManager& profiles, std::string& error);

// The film engine over the whole image, as the application's host renders for Apply: CV_32FC4
// RGBA in, the rendered CV_32FC4 out, empty when the engine produced nothing. Without a queue
// the engine borrows one from the device manager. A failure latches `guard`. The folders come
// from `catalogue`.
cv::Mat renderWithFilmEngine(cv::Mat rgba, morvanta::State state, ProcessingGuard& guard,
                             const morvanta::platform::CoreAssetsManager& catalogue,
                             const void* commandQueue = nullptr);

// The whole write-back; true when the image was written. `error` says why not. A file that was
// deleted or moved since it was opened, that is read-only, or that changes during the render is
// refused; one that was changed on disk since it was opened, or that has other names (hard
// links), is replaced only when the user confirms; `error` is empty when the user kept it.
bool applyPluginEdits(CommandHost& host, std::string& error);
// Shows "Applying edits…", writes, and closes the window only when the image was written;
// otherwise the window stays open with the reason. A second Apply while one runs is ignored.
void applyAndReturn(CommandHost& host);
void cancelAndReturn(CommandHost& host);
void closePluginWindow(CommandHost& host, bool accepted);

} // namespace commands
