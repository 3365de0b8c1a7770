/*
 * Checks the list of print media that PrintMediaRegistry builds from its built-in entries and the
 * records added to it. Added records go in directly after the linear entry, newest first, and the
 * order matters because find_print_media returns the first entry with a matching id. The tests
 * compare whole entries, the sequence of ids, and the id hash that each entry carries.
 */
#include "core/states/hash.h"
#include "core/states/print_media_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::fnv1a_64;
using morvanta::states::find_print_media;
using morvanta::states::PrintMediaEntry;
using morvanta::states::PrintMediaRegistry;

struct Record {
    std::string id;
    std::string caption;
    std::string local_path;
};

// Follows the registry's own iteration order and keeps duplicates, so the result can be compared
// as a sequence.
std::vector<std::string> ids_of(const PrintMediaRegistry& registry) {
    std::vector<std::string> ids;
    for (const PrintMediaEntry& entry : registry) {
        ids.push_back(entry.id);
    }
    return ids;
}

// Leaves the hash at 0, so an entry has to have its own hash cleared before it is compared with
// this one.
PrintMediaEntry builtin(std::string id, std::string caption, bool compensate_paper,
                        bool normalize_film, bool cineon_print_space) {
    return {std::move(id), std::move(caption), "",  0, true, compensate_paper, normalize_film,
            false,         cineon_print_space, true};
}

TEST(PrintMediaRegistry, HoldsOnlyTheBuiltInsUntilFilled) {
    const std::vector<PrintMediaEntry> expected = {
        builtin("linear", "Linear", false, true, false),
        builtin("cineon:film-log", "Cineon Film Log", true, false, true),
        builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false),
    };
    PrintMediaRegistry registry;
    ASSERT_EQ(registry.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A copy, so that the hash can be checked and then cleared without touching the registry.
        PrintMediaEntry entry = registry.at(i);
        EXPECT_EQ(entry.id_hash, fnv1a_64(entry.id));
        entry.id_hash = 0;
        EXPECT_EQ(entry, expected[i]) << expected[i].id;
    }
    // The size itself is the first index out of range, and at() must throw for it.
    EXPECT_THROW(registry.at(expected.size()), std::out_of_range);

    // The added record would take index 1. After rebuild() the list is back to three entries and
    // the Cineon one is at that index again.
    registry.add(Record{"p1", "P1", "\\LUTs\\print\\p1.mlut"});
    registry.rebuild();
    EXPECT_EQ(registry.list().size(), expected.size());
    EXPECT_EQ(registry.at(1).id, "cineon:film-log");
}

TEST(PrintMediaRegistry, StoredProfilesFollowLinearInReverseOrderOfAdding) {
    PrintMediaRegistry registry;
    // The list grows from linear, p1 to linear, p2, p1 and then linear, p3, p2, p1, with the other
    // built-ins staying behind.
    for (const char* id : {"p1", "p2", "p3"}) {
        registry.add(Record{id, std::string("Paper ") + id, std::string("\\LUTs\\print\\") + id});
    }
    EXPECT_EQ(ids_of(registry),
              (std::vector<std::string>{"linear", "p3", "p2", "p1", "cineon:film-log",
                                        "kodak:endura-glossy:paper"}));
    const PrintMediaEntry& stored = registry.at(1);
    // Unlike the built-ins this entry has a path, is not marked built in, and has its hash filled
    // in, so it can be compared without clearing anything.
    const PrintMediaEntry expected{
        "p3",  "Paper p3", "\\LUTs\\print\\p3", fnv1a_64("p3"), false, true, false, true,
        false, true};
    EXPECT_EQ(stored, expected);
}

TEST(PrintMediaRegistry, LookUpByIdTakesTheFirstEntry) {
    PrintMediaRegistry registry;
    // Uses the id of a built-in entry on purpose. The added record lands at index 1 and the
    // built-in one moves to index 3, so both are present and the search meets the added one first.
    registry.add(Record{"kodak:endura-glossy:paper", "Endura (downloaded)", "\\LUTs\\print\\e"});
    const std::vector<PrintMediaEntry> list = registry.list();

    const PrintMediaEntry* found = find_print_media(list, "kodak:endura-glossy:paper");
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->builtin);
    EXPECT_EQ(found->caption, "Endura (downloaded)");
    // The result points into the list that was passed in, so it is valid only as long as that
    // vector is alive and unchanged.
    EXPECT_EQ(found, &list[1]);

    EXPECT_EQ(find_print_media(list, "fuji:crystal-archive"), nullptr);
    // Byte-wise equality: no case folding, no prefix match.
    EXPECT_EQ(find_print_media(list, "Linear"), nullptr);
    EXPECT_EQ(find_print_media(list, "kodak"), nullptr);
}

TEST(PrintMediaRegistry, EveryEntryCarriesTheHashOfItsId) {
    PrintMediaRegistry registry;
    registry.add(Record{"fuji:crystal-archive:paper", "Crystal Archive", "\\LUTs\\print\\c"});
    registry.add(Record{"", "No id", ""});
    // This loop compares with fnv1a_64 itself and would not notice if that function changed; the
    // literal number after it would.
    for (const PrintMediaEntry& entry : registry) {
        EXPECT_EQ(entry.id_hash, fnv1a_64(entry.id)) << entry.id;
    }
    // A fixed value: stored states and caches key on it.
    EXPECT_EQ(registry.at(registry.size() - 1).id_hash, 225473150296820442ULL);
}

} // namespace
