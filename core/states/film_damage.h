// The film damage records: the global damage settings and, per damage kind (dust, hairs,
// scratches), a PatchState. FilmDamage guards its list of kinds with its own mutex; copies
// take both records' locks together.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace morvanta::states {

// One damage kind. Only the kind's switch, names and sliders are stored; the other members
// always come from the kind's definition in the patch repository.
struct PatchState {
    bool enabled = true;
    std::string name;
    // Its FNV-1a-64 hash is the kind's key in the patch repository.
    std::string id;
    // Multiplies the amount when the damage pass counts patches.
    float amount_factor = 1.0f;
    std::int64_t extent = 3840;
    bool scale_vertical = true;
    bool scale_horizontal = true;
    bool warp = true;
    bool rotate = true;
    MappedValue amount{4, 0, 128, 0, 128};
    MappedValue negative_balance{0, 0, 100, 0, 1};
    MappedValue size_balance{50, 0, 100, 0, 1};
    MappedValue opacity{100, 0, 100, 0, 1};
    MappedValue scale{50, 0, 100, 0, 2};
    MappedValue chromaticity{100, 0, 100, 0, 1};

    // The id and the six sliders; enabled, name and the members never stored take no part.
    bool operator==(const PatchState& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(id), CEREAL_NVP(name), CEREAL_NVP(amount),
           CEREAL_NVP(opacity), CEREAL_NVP(scale), CEREAL_NVP(size_balance),
           CEREAL_NVP(negative_balance), CEREAL_NVP(chromaticity));
        if constexpr (Archive::is_loading::value) {
            clamp_amount();
        }
    }

    // The damage pass draws as many patches as the raw amount says, so a value read from a
    // document is kept within the slider's own range [0, 128], whatever range the document
    // gives, as well as within the document's range.
    void clamp_amount();
};

// Dust, Hairs and Scratches as the program defines them, in the repository's order: the patch
// repository is built from these, and a record holds them when no other source is installed.
const std::vector<PatchState>& default_damage_kinds();

class FilmDamage {
public:
    // The most damage kinds a document may hold; the repository defines a handful.
    static constexpr std::size_t kMaxKinds = 64;

    bool include = true;
    bool enabled = false;
    // Stored only; the damage pass reads neither.
    std::int32_t period = 1;
    std::int32_t length = 120;
    bool period_jitter = true;
    bool amount_jitter = true;
    bool freeze = false;
    MappedValue opacity{100, 0, 100, 0, 1};
    MappedValue chromaticity{100, 0, 100, 0, 1};
    MappedValue total_amount{0, -50, 50, 0.5f, 1.5f};

    // The defaults above and the installed source's kinds, or `default_damage_kinds()` when no
    // source gives any.
    FilmDamage();
    // The scalar defaults and no kinds, then the assignment; the repository is not consulted.
    FilmDamage(const FilmDamage& other);
    // Holds both records' locks together, so that two threads copying two records into each
    // other at once cannot deadlock; assigning a record to itself changes nothing.
    FilmDamage& operator=(const FilmDamage& other);

    std::size_t damage_type_count() const;
    // The list itself: the caller must not change the record from another thread meanwhile.
    const std::vector<PatchState>& damage_types() const;
    // Replaces the first kind with the same id, or appends `patch` when there is none.
    void set_damage_type(const PatchState& patch);

    // Recognises a damage preset: each kind of this record must match the other's kind of the
    // same id; kinds that only the other has are not looked at. include, enabled,
    // amount_jitter and freeze take no part.
    bool operator==(const FilmDamage& other) const;

    template <class Archive>
    void save(Archive& ar, std::uint32_t) const {
        std::scoped_lock guard(lock);
        ar(CEREAL_NVP(enabled), CEREAL_NVP(opacity), CEREAL_NVP(chromaticity),
           CEREAL_NVP(total_amount), CEREAL_NVP(period), CEREAL_NVP(length),
           CEREAL_NVP(period_jitter), cereal::make_nvp("damage_types", kinds),
           CEREAL_NVP(amount_jitter), CEREAL_NVP(freeze));
    }

    // The list is resized to the document's and read in place, so members that are not stored
    // keep the values of the kind that stood at each position before.
    template <class Archive>
    void load(Archive& ar, std::uint32_t version) {
        std::scoped_lock guard(lock);
        ar(CEREAL_NVP(enabled), CEREAL_NVP(opacity), CEREAL_NVP(chromaticity),
           CEREAL_NVP(total_amount), CEREAL_NVP(period), CEREAL_NVP(length));
        read_bounded(ar, "damage_types", kinds, kMaxKinds);
        if (version >= 2) {
            ar(CEREAL_NVP(amount_jitter));
        }
        if (version >= 3) {
            ar(CEREAL_NVP(freeze));
        }
        // Optional in every version: absent or unreadable means off.
        try {
            ar(CEREAL_NVP(period_jitter));
        } catch (const cereal::Exception&) {
            period_jitter = false;
        }
        // It scales the number of patches.
        total_amount.clamp_to_range();
    }

private:
    bool equal_locked(const FilmDamage& other) const;

    std::vector<PatchState> kinds;
    mutable std::mutex lock;
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::PatchState, morvanta::class_version::kPatchState)
CEREAL_CLASS_VERSION(morvanta::states::FilmDamage, morvanta::class_version::kFilmDamage)
