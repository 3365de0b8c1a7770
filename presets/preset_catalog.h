// What presets ask of the film profile catalogue: captions by id, ids by caption for older files,
// film types for the film filter, the binding of a state read from a file, and the default look.
// The editor's catalogue fills it (core_assets_preset_catalog.h); tests bring their own. Handed to
// what reads or writes a preset.
#pragma once

#include "core/states/state.h"

#include <string>

namespace morvanta {

class PresetCatalog {
public:
    virtual ~PresetCatalog() = default;

    // Empty when the catalogue does not know the id.
    virtual std::string film_caption_by_id(const std::string& id) const = 0;
    virtual std::string print_caption_by_id(const std::string& id) const = 0;
    // The film type group holding the id; empty when none does.
    virtual std::string find_film_type(const std::string& id) const = 0;
    // Fills an empty film or print id from the caption an older file stored.
    virtual void resolve_profile_ids(State& state, const std::string& film_caption,
                                     const std::string& print_caption) const = 0;
    // Binds the film, print and camera references again from their ids (paths from a file are
    // never used).
    virtual void bind_profiles(State& state) const = 0;
    virtual State default_state() const = 0;
};

} // namespace morvanta
