// What the damage and overscan records read of the film resources when they are constructed.
// The patch and gate repositories live in a higher library, which installs this source once at
// start-up; until it does, a damage record holds `default_damage_kinds()` and an overscan record
// no default gate.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvanta::states {

struct PatchState;

struct FilmResourceSource {
    // Copies of the definitions of the damage kinds that have a bundle, in repository order.
    std::vector<PatchState> (*damage_kinds)() = nullptr;
    // The id of the gate stored under the default gate key; nullopt when the gate is missing.
    std::optional<std::string> (*default_gate_id)() = nullptr;
};

// Installs `source`, which must stay alive while installed; nullptr removes it. Returns the
// source it replaces. Safe to call while other threads construct records.
const FilmResourceSource* install_film_resource_source(const FilmResourceSource* source);

// The installed source, or nullptr.
const FilmResourceSource* film_resource_source();

} // namespace morvanta::states
