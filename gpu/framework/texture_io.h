// An object that owns one texture made from loaded data (images, LUTs, overlays).
#pragma once

#include <memory>

namespace morvanta {

struct TextureHolder;

class TextureIO {
public:
    virtual ~TextureIO() = default;

    // Null until something was loaded.
    virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
    virtual std::shared_ptr<TextureHolder> get_texture() = 0;
};

} // namespace morvanta
