// Effect presets: a named record of one effect (ProfileItem) and the presets of one effect in
// the order of their index file (ProfileList), with the look-ups the tool panels use. Plain
// values; the repositories that load them live in profile_list_repository.h.
#pragma once

#include "core/states/bloom.h"
#include "core/states/class_versions.h"
#include "core/states/error.h"
#include "core/states/expected.h"
#include "core/states/film_breath.h"
#include "core/states/film_damage.h"
#include "core/states/gate_weave.h"
#include "core/states/grain.h"
#include "core/states/halation.h"
#include "core/states/hash.h"
#include "core/states/json.h"

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::states {

// The list name (the resource folder) and the group (file suffix and root key) of each effect.
inline constexpr const char* const BloomProfileName = "bloom";
inline constexpr const char* const BloomProfileGroup = "film";
inline constexpr const char* const FilmDamageProfileName = "damage";
inline constexpr const char* const FilmDamageProfileGroup = "dirt";
inline constexpr const char* const GrainProfileName = "grain";
inline constexpr const char* const GrainProfileGroup = "film";
inline constexpr const char* const HalationProfileName = "halation";
inline constexpr const char* const HalationProfileGroup = "film";
// Declared for the breath and weave records; no file or panel uses them.
inline constexpr const char* const FilmBreathProfileName = "breath";
inline constexpr const char* const FilmBreathProfileGroup = "film";
inline constexpr const char* const GateWeaveProfileName = "gate_weave";
inline constexpr const char* const GateWeaveProfileGroup = "film";

namespace detail {

// The whole text of an index file stream; 400 when it cannot be read.
expected<std::string> read_index_stream(std::istream& stream);

template <class T>
struct ProfileItem {
    using record_type = T;

    std::string name;
    std::string id;
    T profile;

    // The class version is stored but not looked at.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(name), CEREAL_NVP(id), CEREAL_NVP(profile));
    }
};

template <class Item, const char* const& Name, const char* const& Group>
struct ProfileList {
    using item_type = Item;
    using record_type = typename Item::record_type;

    // The most presets a list may hold; the program carries a few per list.
    static constexpr std::size_t kMaxPresets = 1000;

    std::int32_t revision = 1;
    std::string name = Name;
    std::string group_name = Group;
    std::string default_id;
    std::vector<Item> profiles;
    // Never stored: the FNV-1a-64 hash of each preset's id to its position; a later preset
    // with the same id wins. Reading a list builds it anew.
    std::map<std::uint64_t, std::int64_t> profile_index;

    // Reads the document {"<group_name>": <list>} from `stream` into `list`, all or nothing:
    // on failure (400 with the reader's text) `list` is left as it was.
    static Error from_json(ProfileList& list, std::istream& stream) {
        auto text = read_index_stream(stream);
        if (!text) {
            return text.error();
        }
        ProfileList read = list;
        Error error = read_json(*text, [&](JsonInputArchive& ar) {
            ar(cereal::make_nvp(read.group_name.c_str(), read));
        });
        if (!error.code) {
            list = std::move(read);
        }
        return error;
    }

    // A copy of the preset with that id; 602 with no text when there is none.
    expected<Item> find_by_id(const std::string& id) const {
        const auto found = profile_index.find(fnv1a_64(id));
        if (found == profile_index.end() || found->second < 0 ||
            static_cast<std::uint64_t>(found->second) >= profiles.size()) {
            return unexpected(Error(ErrorCode::not_found));
        }
        return profiles[static_cast<std::size_t>(found->second)];
    }

    // A copy of the first preset, in file order, whose record equals `record` under the
    // record's own (tolerant) equality; 602 with no text when none does.
    expected<Item> find_by_state(const record_type& record) const {
        for (const Item& item : profiles) {
            if (item.profile == record) {
                return item;
            }
        }
        return unexpected(Error(ErrorCode::not_found));
    }

    // The list's class version is stored but not looked at.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(name), CEREAL_NVP(group_name), CEREAL_NVP(revision), CEREAL_NVP(default_id));
        if constexpr (Archive::is_loading::value) {
            read_bounded(ar, "profiles", profiles, kMaxPresets);
            // An entry left from the presets the list held before would point at another one.
            profile_index.clear();
            const std::size_t count =
                std::min<std::size_t>(profiles.size(), std::numeric_limits<std::int32_t>::max());
            for (std::size_t i = 0; i < count; ++i) {
                profile_index[fnv1a_64(profiles[i].id)] = static_cast<std::int64_t>(i);
            }
        } else {
            ar(CEREAL_NVP(profiles));
        }
    }
};

} // namespace detail

using BloomProfileItem = detail::ProfileItem<Bloom>;
using BloomProfileList = detail::ProfileList<BloomProfileItem, BloomProfileName, BloomProfileGroup>;
using FilmDamageProfileItem = detail::ProfileItem<FilmDamage>;
using FilmDamageProfileList =
    detail::ProfileList<FilmDamageProfileItem, FilmDamageProfileName, FilmDamageProfileGroup>;
using GrainProfileItem = detail::ProfileItem<Grain>;
using GrainProfileList = detail::ProfileList<GrainProfileItem, GrainProfileName, GrainProfileGroup>;
using HalationProfileItem = detail::ProfileItem<Halation>;
using HalationProfileList =
    detail::ProfileList<HalationProfileItem, HalationProfileName, HalationProfileGroup>;
using FilmBreathProfileItem = detail::ProfileItem<FilmBreath>;
using FilmBreathProfileList =
    detail::ProfileList<FilmBreathProfileItem, FilmBreathProfileName, FilmBreathProfileGroup>;
using GateWeaveProfileItem = detail::ProfileItem<GateWeave>;
using GateWeaveProfileList =
    detail::ProfileList<GateWeaveProfileItem, GateWeaveProfileName, GateWeaveProfileGroup>;

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::BloomProfileItem, morvanta::class_version::kProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::BloomProfileList, morvanta::class_version::kProfileList)
CEREAL_CLASS_VERSION(morvanta::states::FilmDamageProfileItem,
                     morvanta::class_version::kFilmDamageProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::FilmDamageProfileList,
                     morvanta::class_version::kFilmDamageProfileList)
CEREAL_CLASS_VERSION(morvanta::states::GrainProfileItem, morvanta::class_version::kProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::GrainProfileList, morvanta::class_version::kProfileList)
CEREAL_CLASS_VERSION(morvanta::states::HalationProfileItem, morvanta::class_version::kProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::HalationProfileList, morvanta::class_version::kProfileList)
CEREAL_CLASS_VERSION(morvanta::states::FilmBreathProfileItem, morvanta::class_version::kProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::FilmBreathProfileList, morvanta::class_version::kProfileList)
CEREAL_CLASS_VERSION(morvanta::states::GateWeaveProfileItem, morvanta::class_version::kProfileItem)
CEREAL_CLASS_VERSION(morvanta::states::GateWeaveProfileList, morvanta::class_version::kProfileList)
