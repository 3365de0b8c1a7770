// The preset file: a header (caption, creator, time, image, the captions of the film profile and
// print media the look was made with) and the whole processing state, as one JSON document under
// "preset". Written whole or not at all (a temporary beside the file, then a rename). Any thread.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/expected.h"
#include "core/states/json.h"
#include "core/states/state.h"

#include <cereal/types/string.hpp>

#include <memory>
#include <string>

namespace morvanta {

// The caption of a profile a preset was made with.
struct PresetProfile {
    std::string caption;

    bool operator==(const PresetProfile&) const = default;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        if (version >= 1) {
            ar(CEREAL_NVP(caption));
        }
    }
};

namespace impl {

// The six header texts, in the order set_header takes them.
struct PresetHeader {
    std::string caption;
    std::string creator;
    std::string time;
    std::string image;
    std::string film_caption;
    std::string print_caption;
};

class PresetImpl {
public:
    // Empty texts and the constructor defaults of every state record.
    PresetImpl() = default;

    State& get_state() { return m_state; }
    const State& get_state() const { return m_state; }
    void set_state(const State& state) { m_state = state; }
    void set_header(const PresetHeader& header);
    PresetHeader header() const;

    template <class Archive>
    void save(Archive& ar, std::uint32_t) const {
        State written = m_state;
        written.clear_profile_paths(); // no folder of this machine goes into a preset
        ar(CEREAL_NVP(caption), CEREAL_NVP(creator), CEREAL_NVP(time),
           cereal::make_nvp("state", written), CEREAL_NVP(image), CEREAL_NVP(film),
           CEREAL_NVP(print));
    }

    template <class Archive>
    void load(Archive& ar, std::uint32_t version) {
        load_header(ar, version);
        ar(cereal::make_nvp("state", m_state));
    }

    // Everything but the state, by the stored version.
    template <class Archive>
    void load_header(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(caption), CEREAL_NVP(creator), CEREAL_NVP(time));
        if (version >= 3) {
            ar(CEREAL_NVP(image), CEREAL_NVP(film), CEREAL_NVP(print));
            return;
        }
        if (version >= 1) {
            ar(cereal::make_nvp("print profile caption", print.caption),
               cereal::make_nvp("film profile caption", film.caption));
        }
        if (version >= 2) {
            ar(CEREAL_NVP(image));
        }
    }

    std::string caption;
    std::string creator;
    std::string time;
    std::string image;
    PresetProfile film;
    PresetProfile print;

private:
    State m_state;
};

std::shared_ptr<PresetImpl> make_preset_impl();

// 400 "Preset file <path> could not be opened" when it cannot be read; 604 with the parser's
// text when the header is broken or missing. A state member that cannot be read keeps its
// constructor default and the rest of the state is read.
expected<std::shared_ptr<PresetImpl>> read_preset_file(const std::string& path);

// 400 "Preset file <path> could not be created" when it cannot be written (the old file, if
// any, stays as it was); 400 with the serialiser's text when the state cannot be written.
Error write_preset_file(const std::shared_ptr<PresetImpl>& preset, const std::string& path);

} // namespace impl
} // namespace morvanta

CEREAL_CLASS_VERSION(morvanta::PresetProfile, morvanta::class_version::kPresetProfile)
CEREAL_CLASS_VERSION(morvanta::impl::PresetImpl, morvanta::class_version::kPresetImpl)
