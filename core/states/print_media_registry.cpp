/*
 * Fills the print media list and looks entries up by id. The constructor puts in the built-in
 * entries through rebuild, and add slips stored profiles in behind the first. Since rebuild
 * empties the list, stored profiles have to be added again after it.
 */
#include "core/states/print_media_registry.h"

#include "core/states/hash.h"

#include <algorithm>

namespace morvanta::states {

namespace {

PrintMediaEntry builtin_entry(std::string_view id, std::string caption, bool compensate_paper,
                              bool normalize_film, bool cineon_print_space) {
    PrintMediaEntry entry;
    entry.id = std::string(id);
    entry.caption = std::move(caption);
    entry.id_hash = fnv1a_64(id);
    entry.builtin = true;
    entry.compensate_paper = compensate_paper;
    entry.normalize_film = normalize_film;
    entry.adjustable = false;
    entry.cineon_print_space = cineon_print_space;
    entry.use_storage_dir = true;
    return entry;
}

} // namespace

PrintMediaRegistry::PrintMediaRegistry() {
    rebuild();
}

void PrintMediaRegistry::rebuild() {
    m_entries.clear();
    // Linear alone normalises the film; Cineon alone compensates the paper and sets the print
    // space.
    m_entries.push_back(builtin_entry(kLinearPrintMediaId, "Linear", false, true, false));
    m_entries.push_back(builtin_entry(kCineonPrintMediaId, "Cineon Film Log", true, false, true));
    m_entries.push_back(
        builtin_entry(kDefaultPrintMediaId, "Kodak Endura Glossy Paper", false, false, false));
}

void PrintMediaRegistry::add(std::string id, std::string caption, std::string file) {
    PrintMediaEntry entry;
    // Hashed before the move below empties the parameter.
    entry.id_hash = fnv1a_64(id);
    entry.id = std::move(id);
    entry.caption = std::move(caption);
    entry.file = std::move(file);
    entry.builtin = false;
    entry.compensate_paper = true;
    entry.normalize_film = false;
    entry.adjustable = true;
    entry.cineon_print_space = false;
    entry.use_storage_dir = true;
    // Adding A and then B gives Linear, B, A, Cineon, paper. The empty check keeps begin() + 1
    // valid.
    const auto at = m_entries.empty() ? m_entries.end() : m_entries.begin() + 1;
    m_entries.insert(at, std::move(entry));
}

// The result points into the caller's list, so it lasts only while that list lives unchanged.
const PrintMediaEntry* find_print_media(const std::vector<PrintMediaEntry>& list,
                                        std::string_view id) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [id](const PrintMediaEntry& entry) { return entry.id == id; });
    return found == list.end() ? nullptr : &*found;
}

} // namespace morvanta::states
