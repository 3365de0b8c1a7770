/*
 * Turns record and outside-input enumerators into text by using their values as indices into two
 * name tables.
 */
#include "film/effects/row.h"

#include <iterator>

namespace morvanta::effects {

namespace {

constexpr std::string_view kRecordNames[] = {
    "input",
    "film",
    "expand",
    "print_options",
    "grain_options",
    "bloom_options",
    "halation_options",
    "vignette_options",
    "film_breath",
    "gate_weave",
    "output",
    "export_options",
    "film_compression",
    "film_damage",
    "overscan",
};
// Catches a missing or extra name, not a swapped one: the order must follow the enum, where
// Record::print_options is 3 and so picks the fourth name.
static_assert(std::size(kRecordNames) == kRecordCount);

constexpr std::string_view kOutsideNames[] = {"frozen damage", "gate variant", "profile packages"};
static_assert(std::size(kOutsideNames) == kOutsideCount);

} // namespace

std::string_view record_name(Record record) {
    return kRecordNames[static_cast<std::size_t>(record)];
}

std::string_view outside_name(Outside input) {
    return kOutsideNames[static_cast<std::size_t>(input)];
}

} // namespace morvanta::effects
