// What the edit manager needs of the image pipeline, which sits above this library: a document's
// renderer (pipeline's Renderer implements EditRenderer) and the services around it, which the
// program's composition root hands the edit manager it makes.
#pragma once

#include "app/edit_settings.h"
#include "core/states/state.h"

#include <QSize>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class EditRenderer {
public:
    virtual ~EditRenderer() = default;

    virtual void fireLoad(const EditSettings& settings) = 0;
    virtual void fireRawProcess(const EditSettings& settings) = 0;
    virtual void fireCrop(CropSettings crop) = 0;
    virtual void fireRasterSource(const std::string& profileName) = 0;
    virtual void fireRenderState(const morvanta::State& state) = 0;
    // The crop and the look that the renders after a lower-level request use; requests nothing.
    virtual void storeEdit(const CropSettings& crop, const morvanta::State& state) = 0;
    // A copy taken under the renderer's lock; the loader has written the chosen source profile.
    virtual EditSettings getEditSettings() const = 0;
    // Width and height of the working source; empty until the loader has produced it.
    virtual QSize workingSourceSize() const = 0;
    // The file kind it was made for: 1 raster, 2 raw, 3 and 0 the others.
    virtual int kind() const { return 0; }
    // Stops every render; later requests do nothing. The program's end calls it, not the
    // destructor, because views may still hold the renderer past the device objects.
    virtual void stop() = 0;
    // True once no render runs; false when the deadline came first.
    virtual bool waitIdle(std::chrono::steady_clock::time_point deadline) = 0;
};

class EditManagerHost {
public:
    virtual ~EditManagerHost() = default;

    // The document's renderer for the file (its kind and loader chosen from the path), loading
    // nothing yet. `sixteenBit` unless the user prefers 8-bit processing.
    virtual std::shared_ptr<EditRenderer>
    createRenderer(const std::string& path, const EditSettings& settings, bool sixteenBit) = 0;
    // The last-state preset's state, bound to the user's profiles; none when it does not read.
    virtual std::optional<morvanta::State> loadLastState() = 0;
    // Hands the renderer's thumbnail source to the preset previews; false when it is empty.
    virtual bool sendThumbnailSource(EditRenderer& renderer) = 0;
};
