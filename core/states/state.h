// The processing state: one film look complete, every stage's part record in chain order. A
// plain value that each thread copies; its JSON form is what presets store.
#pragma once

#include "core/states/bloom.h"
#include "core/states/class_versions.h"
#include "core/states/error.h"
#include "core/states/export.h"
#include "core/states/film_breath.h"
#include "core/states/film_damage.h"
#include "core/states/film_profile.h"
#include "core/states/gate_weave.h"
#include "core/states/grain.h"
#include "core/states/halation.h"
#include "core/states/input.h"
#include "core/states/json.h"
#include "core/states/output.h"
#include "core/states/overscan.h"
#include "core/states/print.h"
#include "core/states/profile_catalog.h"
#include "core/states/vignette.h"

#include <cstdint>
#include <string>

namespace morvanta {

struct State {
    bool enabled = true;
    states::Input input;
    states::FilmProfile film;
    states::FilmCompression film_compression;
    states::Expand expand;
    states::Print print_options;
    states::Grain grain_options;
    states::Halation halation_options;
    states::Bloom bloom_options;
    states::Vignette vignette_options;
    states::FilmDamage film_damage;
    states::FilmBreath film_breath;
    states::Overscan overscan;
    states::GateWeave gate_weave;
    states::Output output;
    states::Export export_options;

    // Binds film.profile to the stored film profile `id`. The folders and the package path come
    // from the catalogue, never from what the reference held: a failed look-up returns its error
    // and leaves no package path; a package the catalogue refuses (missing, unreadable, outside
    // the container) leaves no path either and is_exist false, with code 0.
    Error bind_film_profile(const std::string& id, const states::ProfileCatalog& catalogue);

    // Binds print_options.print_media.profile to the print medium `id` and copies the medium's
    // flags into the state; while the print stage is off, the flags of the list's first entry.
    // A medium without a package (built-in, unknown, refused) leaves no path. Always code 0.
    Error bind_print_profile(const std::string& id, const states::ProfileCatalog& catalogue);

    // Binds input.camera.profile to the camera profile `id`: the package path is made from the
    // id and the container, never taken from what the reference held; a package the catalogue
    // refuses leaves no path and is_exist false. An empty id binds no package. Always code 0.
    Error bind_camera_profile(const std::string& id, const states::ProfileCatalog& catalogue);

    // Empties the folders of the film, print media and camera references (preset files carry
    // no folder of the user's machine); ids, local paths and is_exist stay.
    void clear_profile_paths();

    // Stored order: bloom before halation, and the records added by later versions last.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(input), CEREAL_NVP(film), CEREAL_NVP(expand),
           CEREAL_NVP(print_options), CEREAL_NVP(grain_options), CEREAL_NVP(bloom_options),
           CEREAL_NVP(halation_options), CEREAL_NVP(vignette_options), CEREAL_NVP(film_breath),
           CEREAL_NVP(gate_weave), CEREAL_NVP(output), CEREAL_NVP(export_options));
        member_since(ar, version, 2, "film_compression", film_compression);
        member_since(ar, version, 6, "film_damage", film_damage);
        member_since(ar, version, 7, "overscan", overscan);
    }
};

// Replaces `state` with the application's default look: the stages' flags, the catalogue's
// default film and print profiles bound through `catalogue`, the pass-through input space and
// one damage kind per definition of the installed film resource source. Returns `state`.
State& make_default_state(State& state, const states::ProfileCatalog& catalogue);

} // namespace morvanta

CEREAL_CLASS_VERSION(morvanta::State, morvanta::class_version::kState)
