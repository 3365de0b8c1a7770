#include "commands/plugin_commands.h"

#include "app/logger.h"
#include "gpu/framework/texture_pool.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "pipeline/image_loader.h"
#include "pipeline/image_saver.h"
#include "pipeline/morvanta_processor.h"
#include "platform/file_replace.h"
#include "platform/utils.h"

#include <QDialog>
#include <QWidget>

#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <tuple>

namespace commands {
namespace {

constexpr const char* kTag = "[Plugin]";

void logError(const std::string& text) {
    Logger::instance().log("*ERROR*", kTag, text);
}

// Logs the failure and keeps the reason the user is shown.
bool fail(std::string& error, const std::string& logText, std::string userText) {
    logError(logText);
    error = std::move(userText);
    return false;
}

// The file Apply is about to replace, as it is on disk now; an error (empty when the user chose
// to keep the file) when it must not be replaced.
std::optional<morvanta::utils::FileIdentity>
checkBeforeReplacing(CommandHost& host, const ApplyInput& input, std::string& error) {
    const std::string& path = input.path;
    const std::optional<morvanta::utils::FileStatus> status = morvanta::utils::file_status(path);
    if (!status) {
        // Its metadata and colour profile went with it: a new file would lack both.
        fail(error, "applyPluginEdits: the file is gone: " + path,
             "The file was deleted or moved after it was opened, so nothing was written: " + path);
        return std::nullopt;
    }
    // A raw original is never written (its edit goes to a JPEG beside it).
    const bool written = !isRawFile(morvanta::utils::resolve_links(path).value_or(path));
    if (written && (!status->owner_writable || morvanta::utils::check_access(path, 2).code)) {
        fail(error, "applyPluginEdits: the file is read-only: " + path,
             "The file is read-only, so it was left as it is: " + path +
                 ". Allow writing to it to apply the edit.");
        return std::nullopt;
    }
    const auto keep = [&](const std::string& why) {
        Logger::instance().log("WARNING", kTag, "applyPluginEdits:", why, "kept as it is:", path);
        error.clear();
        return std::nullopt;
    };
    if (!input.opened || status->identity != *input.opened) {
        if (!host.confirm("The file was changed on disk after it was opened:\n" + path +
                          "\n\nReplace it with your edit? What was changed will be lost.")) {
            return keep("the file changed since it was opened,");
        }
    }
    if (written && status->links > 1) {
        const std::uint64_t others = status->links - 1;
        if (!host.confirm("The file has " + std::to_string(others) + " other name" +
                          (others == 1 ? "" : "s") + " (hard links) on the disk:\n" + path +
                          "\n\nOnly this name gets the edit; the other" +
                          (others == 1 ? " keeps" : "s keep") +
                          " the unedited picture. Replace it anyway?")) {
            return keep("the file has other names,");
        }
    }
    return status->identity;
}

} // namespace

OriginalMetadata readOriginalMetadata(const std::string& path) {
    OriginalMetadata original;
    std::tie(original.haveMetadata, original.haveIcc) =
        readMetadataAndProfile(path, original.metadata, original.icc);
    return original;
}

bool writeAppliedImage(const AppliedImage& image, IccProfileManager& profiles, std::string& error) {
    // Read before anything is written.
    OriginalMetadata original = image.original ? *image.original : readOriginalMetadata(image.path);
    ImageMetadata& metadata = original.metadata;
    const bool haveMetadata = original.haveMetadata;

    // The embedded profile is the one the pixels are converted to, whatever the original held.
    cmsHPROFILE working = profiles.workingProfile();
    // The edit names the output profile; only a profile the manager holds is taken.
    cmsHPROFILE chosen =
        image.outputProfile.empty() ? nullptr : profiles.findProfile(image.outputProfile);
    if (!image.outputProfile.empty() && !chosen) {
        Logger::instance().log("WARNING", kTag,
                               "applyPluginEdits: no output profile named:", image.outputProfile,
                               "- written in the source profile");
    }
    const std::string& targetName = chosen ? image.outputProfile : image.sourceProfile;
    cmsHPROFILE target = chosen ? chosen : profiles.findProfile(image.sourceProfile);
    if (!target) {
        target = working;
    }
    std::vector<unsigned char> icc;
    if (target != working) {
        icc = profiles.profileBytes(targetName);
    } else if (original.haveIcc || chosen) {
        icc = profiles.workingProfileBytes();
    } // an untagged original reads as the working space and stays untagged
    cv::Mat converted;
    if (!iccTransformParallel(image.rendered, working, converted, target) || converted.empty()) {
        return chosen ? fail(error, "applyPluginEdits: ICC transform to the output profile failed",
                             "Its colours could not be converted to the output colour profile.")
                      : fail(error, "applyPluginEdits: ICC transform back to source failed",
                             "Its colours could not be converted back to its colour profile.");
    }

    if (haveMetadata) {
        resetOrientation(metadata);
        describeWrittenImage(metadata, converted);
    }
    writeProfileXmp(metadata, image.filmCaption, image.printCaption, image.software);
    // The encoded file gets everything before it is written and replaces the original, so the
    // original is never left with new pixels and old or missing metadata.
    std::string finishError;
    const auto finish = [&](std::vector<unsigned char>& file, const std::string& target) {
        if (!embedMetadataAndProfile(file, target, metadata, icc)) {
            finishError = "applyPluginEdits: metadata could not be written:";
            return false;
        }
        return true;
    };
    std::string cause;
    if (!save_image(converted, image.path, 100, image.bitDepth, finish, metadata.form, &cause)) {
        const std::string what =
            finishError.empty() ? std::string("applyPluginEdits: save_image failed:") : finishError;
        return fail(error, what + " " + image.path,
                    cause.empty() ? "The file could not be written: " + image.path
                                  : "The file could not be written: " + cause +
                                        ". It was left as it is: " + image.path);
    }
    return true;
}

cv::Mat renderWithFilmEngine(cv::Mat rgba, morvanta::State state, ProcessingGuard& guard,
                             const morvanta::platform::CoreAssetsManager& catalogue,
                             const void* commandQueue) {
    // Idle working textures of earlier renders (the view's full frame) would stand beside the
    // frame's own, which are made next.
    morvanta::TexturePool::shared().clear();
    cv::Mat output;
    {
        MorvantaProcessor engine(std::move(rgba), guard, catalogue, commandQueue);
        engine.filmProcessOnce(state);
        // The image outlives the engine by its own reference: no copy of a full-size frame.
        output = engine.getOutputImage();
    }
    // This frame's working textures are not asked for again: the write-back needs the memory.
    morvanta::TexturePool::shared().clear();
    return output;
}

bool applyPluginEdits(CommandHost& host, std::string& error) {
    const std::optional<ApplyInput> input = host.applyInput();
    if (!input) {
        return fail(error, "applyPluginEdits: no valid edit context", "No image is open.");
    }
    Logger::instance().log("INFO", kTag, "Saving edited image back to:", input->path);
    if (input->workingSource.empty()) {
        return fail(error, "applyPluginEdits: cropped source is empty",
                    "The image has not finished loading.");
    }

    const std::optional<morvanta::utils::FileIdentity> checked =
        checkBeforeReplacing(host, *input, error);
    if (!checked) {
        return false;
    }

    // The written image has the look also when it is switched off on screen.
    EditSettings settings = input->settings;
    settings.state.enabled = true;
    host.bindProfiles(settings.state);

    // The file is read while the device renders; nothing is written before both have ended.
    std::future<OriginalMetadata> original;
    try {
        original = std::async(std::launch::async, readOriginalMetadata, input->path);
    } catch (const std::system_error&) {
        // No thread: the write-back reads it itself.
    }
    cv::Mat rendered;
    try {
        rendered = host.renderFullResolution(toFloatRgba(input->workingSource), settings.state);
    } catch (const std::exception& exception) {
        return fail(error,
                    std::string("applyPluginEdits: film process failed: ") + exception.what(),
                    std::string("The film look could not be rendered: ") + exception.what());
    }

    AppliedImage image;
    if (original.valid()) {
        original.wait();
    }
    // The render takes a while; the file asked about must still be the one replaced.
    const std::optional<morvanta::utils::FileStatus> now =
        morvanta::utils::file_status(input->path);
    if (!now || now->identity != *checked) {
        return fail(error,
                    "applyPluginEdits: the file changed while the edit was applied: " + input->path,
                    "The file was changed on disk while the edit was applied, so nothing was "
                    "written: " +
                        input->path);
    }
    if (original.valid()) {
        image.original = original.get();
    }
    image.path = input->path;
    image.rendered = std::move(rendered);
    image.sourceProfile = settings.source.name;
    image.outputProfile = settings.state.output.color_profile;
    image.bitDepth = input->bitDepth;
    image.filmCaption = host.filmCaption(settings.state.film.profile.id);
    image.printCaption = host.printCaption(settings.state.print_options.print_media.profile.id);
    image.software = "Morvanta Zoravuzaz " + host.appVersionString();
    if (!writeAppliedImage(image, host.iccProfiles(), error)) {
        return false;
    }
    if (!host.saveLastState(settings.state)) {
        // The image is written; only the next session's starting point is lost.
        logError("applyPluginEdits: the last state could not be saved");
    }
    Logger::instance().log("INFO", kTag, "Save complete:", input->path);
    return true;
}

void applyAndReturn(CommandHost& host) {
    // The toast may turn the event loop, which could deliver another Apply.
    static bool running = false;
    if (running) {
        return;
    }
    running = true;
    struct Reset {
        ~Reset() { running = false; }
    } reset;
    host.showNotification("Applying edits…");
    std::string error;
    const bool written = applyPluginEdits(host, error);
    if (written) {
        closePluginWindow(host, true);
    } else if (error.empty()) {
        // The user chose to keep the file.
        host.showNotification("The image was not saved; the file was left as it is.");
    } else {
        host.showError("The image was not saved. " + error);
    }
}

void cancelAndReturn(CommandHost& host) {
    closePluginWindow(host, false);
}

void closePluginWindow(CommandHost& host, bool accepted) {
    QWidget* window = host.mainWindow();
    if (!window) {
        Logger::instance().log("*ERROR*", "[UI]",
                               "ApplyPluginEdits/CancelPluginEdits: plugin widget is null");
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        accepted ? dialog->accept() : dialog->reject();
    } else {
        window->close();
    }
}

} // namespace commands
