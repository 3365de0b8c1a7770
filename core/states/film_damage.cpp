/*
 * Supplies the kinds of film damage a record starts with, and copies, edits and compares records
 * under their locks. A kind is identified by its id, both when it is replaced and when two records
 * are compared. Work on two records takes both locks at once, and an object paired with itself is
 * handled apart.
 */
#include "core/states/film_damage.h"

#include "core/states/film_resource_source.h"

#include <algorithm>

namespace morvanta::states {

// The name, warp and rotate fields take no part, so renaming a kind leaves it equal.
bool PatchState::operator==(const PatchState& other) const {
    return id == other.id && amount == other.amount && negative_balance == other.negative_balance &&
           size_balance == other.size_balance && opacity == other.opacity && scale == other.scale &&
           chromaticity == other.chromaticity;
}

void PatchState::clamp_amount() {
    // The default slider supplies the outer limits. A stored amount brings its own range, which
    // may be wider, so the value is held first to that range and then to the default one.
    static const MappedValue kSlider = PatchState{}.amount;
    amount.clamp_to_range();
    amount.value = std::clamp(amount.value, kSlider.min, kSlider.max);
}

namespace {

PatchState damage_kind(const char* name, const char* id) {
    PatchState kind;
    kind.name = name;
    kind.id = id;
    return kind;
}

} // namespace

const std::vector<PatchState>& default_damage_kinds() {
    // Built once, on the first call; later calls return the same list.
    static const std::vector<PatchState> kinds = [] {
        PatchState scratches = damage_kind("Scratches", "scratches");
        // Thin upright lines: fewer and smaller, never rotated or warped.
        scratches.amount.value = 2;
        scratches.size_balance.value = 25;
        scratches.scale.value = 20;
        scratches.scale.hi = 1;
        scratches.warp = false;
        scratches.rotate = false;
        return std::vector<PatchState>{damage_kind("Dust", "dust"), damage_kind("Hairs", "hairs"),
                                       scratches};
    }();
    return kinds;
}

FilmDamage::FilmDamage() {
    const FilmResourceSource* source = film_resource_source();
    // An installed source that offers damage kinds takes precedence over the built-in three.
    kinds = source != nullptr && source->damage_kinds != nullptr ? source->damage_kinds()
                                                                 : default_damage_kinds();
}

// The lock is not copied: the new record has its own, and the assignment takes both while it
// copies the fields.
FilmDamage::FilmDamage(const FilmDamage& other) {
    *this = other;
}

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
    // Needed before the locking below, which would otherwise be given the same lock twice.
    if (this == &other) {
        return *this;
    }
    // Taking both locks in one step avoids a deadlock when two threads assign a to b and b to a.
    std::scoped_lock guard(lock, other.lock);
    include = other.include;
    enabled = other.enabled;
    period = other.period;
    length = other.length;
    period_jitter = other.period_jitter;
    amount_jitter = other.amount_jitter;
    freeze = other.freeze;
    opacity = other.opacity;
    chromaticity = other.chromaticity;
    total_amount = other.total_amount;
    kinds = other.kinds;
    return *this;
}

std::size_t FilmDamage::damage_type_count() const {
    std::scoped_lock guard(lock);
    return kinds.size();
}

const std::vector<PatchState>& FilmDamage::damage_types() const {
    std::scoped_lock guard(lock);
    return kinds;
}

// Replaces the kind with the same id in its place, or appends the patch when the id is new, so
// existing kinds keep their order.
void FilmDamage::set_damage_type(const PatchState& patch) {
    std::scoped_lock guard(lock);
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const PatchState& kind) { return kind.id == patch.id; });
    if (found != kinds.end()) {
        *found = patch;
    } else {
        kinds.push_back(patch);
    }
}

bool FilmDamage::operator==(const FilmDamage& other) const {
    if (this == &other) {
        std::scoped_lock guard(lock);
        return equal_locked(other);
    }
    std::scoped_lock guard(lock, other.lock);
    return equal_locked(other);
}

// The caller must already hold the locks of both records. The fields include, enabled,
// amount_jitter and freeze are not compared.
bool FilmDamage::equal_locked(const FilmDamage& other) const {
    if (period != other.period || length != other.length || period_jitter != other.period_jitter ||
        !(opacity == other.opacity) || !(chromaticity == other.chromaticity) ||
        !(total_amount == other.total_amount)) {
        return false;
    }
    // Kinds are paired by id, so their order does not matter; one without a partner in the other
    // record makes the result false.
    return std::all_of(kinds.begin(), kinds.end(), [&](const PatchState& kind) {
        const auto match =
            std::find_if(other.kinds.begin(), other.kinds.end(),
                         [&](const PatchState& candidate) { return candidate.id == kind.id; });
        return match != other.kinds.end() && kind == *match;
    });
}

} // namespace morvanta::states
