// A colour encoding: the stream description the kernels take, plus an id and a display name.
// In JSON only its kind, id, name and three flags are stored, flattened into the owner's object;
// matrices, curves and LUTs always come from the record it is read into.
#pragma once

#include "core/states/json.h"
#include "core/states/stream_space.h"

#include <cereal/types/string.hpp>

#include <cstdint>
#include <string>

namespace morvanta::states {

struct ColorSpace : MVNT_StreamSpace {
    std::string id = "rec_709_g22";
    std::string name = "Rec.709";

    // The owner calls these from its own serialise function, among its own members.
    template <class Archive>
    void save_members(Archive& ar) const {
        ar(cereal::make_nvp("space.type", static_cast<std::int32_t>(type)),
           cereal::make_nvp("space.id", id), cereal::make_nvp("space.name", name),
           cereal::make_nvp("space.expandable", expandable != 0),
           cereal::make_nvp("space.transform_func.is_identity", transform_func.is_identity != 0),
           cereal::make_nvp("space.transform_lut.is_identity", transform_lut.is_identity != 0));
    }

    template <class Archive>
    void load_members(Archive& ar) {
        std::int32_t kind = 0;
        bool is_expandable = false;
        bool func_identity = false;
        bool lut_identity = false;
        ar(cereal::make_nvp("space.type", kind), cereal::make_nvp("space.id", id),
           cereal::make_nvp("space.name", name),
           cereal::make_nvp("space.expandable", is_expandable),
           cereal::make_nvp("space.transform_func.is_identity", func_identity),
           cereal::make_nvp("space.transform_lut.is_identity", lut_identity));
        fall_back_if_unknown("space.type", kind, static_cast<std::int32_t>(type),
                             is_stream_space_type(kind));
        type = static_cast<MVNT_StreamSpace_Type>(kind);
        expandable = is_expandable ? 1 : 0;
        transform_func.is_identity = func_identity ? 1 : 0;
        transform_lut.is_identity = lut_identity ? 1 : 0;
    }

    // For an owner with one serialise function for both directions.
    template <class Archive>
    void serialize_members(Archive& ar) {
        if constexpr (Archive::is_loading::value) {
            load_members(ar);
        } else {
            save_members(ar);
        }
    }

    static bool is_stream_space_type(std::int32_t kind);

    // The space of an input that is taken as it is: "by_pass" / "By Pass", kind 0, not
    // expandable, identity transforms with all curve parameters 0.
    static ColorSpace pass_through();
};

// The processing engine's default input: Rec.709 with its identity transforms (type 0, the
// defaults of ColorSpace). Callers that key by an input use its leading field.
inline ColorSpace make_default_stream_input_desc() {
    return ColorSpace{};
}

} // namespace morvanta::states
