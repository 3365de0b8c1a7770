// The list of print media in display order: "Linear", the stored print profiles, then
// "Cineon Film Log" and the default paper. No lock of its own: its one process-wide instance
// (platform's print_media_registry) is filled and copied under the profile catalogue's lock.
#pragma once

#include "core/states/print_media_entry.h"

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::states {

inline constexpr std::string_view kLinearPrintMediaId = "linear";
inline constexpr std::string_view kCineonPrintMediaId = "cineon:film-log";
// Also the catalogue's default print medium; a stored profile of this id is listed first.
inline constexpr std::string_view kDefaultPrintMediaId = "kodak:endura-glossy:paper";

class PrintMediaRegistry {
public:
    PrintMediaRegistry();

    // Only the built-in entries.
    void rebuild();

    // An entry for a stored print profile, placed directly after the first entry, so successive
    // calls list the stored profiles in reverse order of the calls.
    void add(std::string id, std::string caption, std::string file);
    template <class Record>
    requires requires(const Record& r) {
        { r.id } -> std::convertible_to<std::string>;
        { r.caption } -> std::convertible_to<std::string>;
        { r.local_path } -> std::convertible_to<std::string>;
    }
    void add(const Record& record) { add(record.id, record.caption, record.local_path); }

    std::size_t size() const { return m_entries.size(); }
    // Throws std::out_of_range past the end.
    const PrintMediaEntry& at(std::size_t index) const { return m_entries.at(index); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    std::vector<PrintMediaEntry> list() const { return m_entries; }

private:
    std::vector<PrintMediaEntry> m_entries;
};

// The first entry whose id equals `id` byte for byte; null when none does.
const PrintMediaEntry* find_print_media(const std::vector<PrintMediaEntry>& list,
                                        std::string_view id);

} // namespace morvanta::states
