/*
 * Cuts the three damage banks out of one contiguous byte block, finding each file's start purely
 * by adding up the stored lengths. Each accessor keeps its bank in a function-local static, so the
 * first call copies the files and later calls return the same vectors.
 */
#include "film/resources/damage_image_banks.h"

#include "film/resources/damage_bank_data.h"

#include <cstddef>
#include <stdexcept>

namespace morvanta {

namespace {

using resources::DamageBank;

// The banks stand one after the other in the assembled data.
ImageBank make_bank(DamageBank bank) {
    const std::span<const std::uint8_t> bytes = resources::damage_bank_bytes();
    std::size_t offset = 0;
    // Skips the banks that stand before the wanted one: dust stops at once with offset 0, while
    // scratches matches neither entry and so passes both.
    for (const DamageBank before : {DamageBank::dust, DamageBank::hairs}) {
        if (before == bank) {
            break;
        }
        for (const std::uint32_t length : resources::damage_bank_lengths(before)) {
            offset += length;
        }
    }
    ImageBank files;
    for (const std::uint32_t length : resources::damage_bank_lengths(bank)) {
        // A file may end exactly at the block's end. After a throw the caller's static stays
        // uninitialised, so its next call builds the bank again.
        if (offset + length > bytes.size()) {
            throw std::logic_error("damage bank data is shorter than its file lengths");
        }
        files.emplace_back(bytes.begin() + offset, bytes.begin() + offset + length);
        offset += length;
    }
    return files;
}

} // namespace

const ImageBank& dust_image_bank() {
    static const ImageBank bank = make_bank(DamageBank::dust);
    return bank;
}

const ImageBank& hairs_image_bank() {
    static const ImageBank bank = make_bank(DamageBank::hairs);
    return bank;
}

const ImageBank& scratches_image_bank() {
    static const ImageBank bank = make_bank(DamageBank::scratches);
    return bank;
}

} // namespace morvanta
