/*
 * Checks the Blowfish cipher from the bottom up: its starting tables, single blocks against known
 * results, then whole byte strings with padding and chaining. encrypt pads its input to whole
 * blocks and chains them from a zero IV, and decrypt undoes both or gives an empty result. A
 * Blowfish object carries its chain from one call to the next, so payloads must be opened in the
 * order they were sealed. Tests that need an independent result therefore build a new object for
 * each call.
 */
#include "platform/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using morvanta::platform::Blowfish;
using Bytes = std::vector<std::uint8_t>;

// A fixed 32-byte key made by arithmetic, keeping the low byte of each product: 0x07, 0x44, 0x81
// and so on.
const Bytes kPackageKey = [] {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x3d * i + 7);
    }
    return key;
}();

// Predictable test data: 5, 36, 67, wrapping at 256. As 31 is odd, the pattern repeats only after
// 256 bytes, so nearby blocks differ and a swapped one is noticed.
Bytes sequence(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 5);
    }
    return bytes;
}

// Lays a number out with its most significant byte first, so 0x0123456789ABCDEF starts with 0x01.
// The key vectors depend on this order.
Bytes bytes_of(std::uint64_t value) {
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    }
    return bytes;
}

// Looks at the first and last entries of both tables, so a table that is shifted or cut short
// shows up.
TEST(BlowfishTables, MatchThePublishedCheckValues) {
    const auto& tables = morvanta::platform::init_blowfish_tables();
    EXPECT_EQ(tables.p[0], 0x243F6A88u);
    EXPECT_EQ(tables.p[17], 0x8979FB1Bu);
    EXPECT_EQ(tables.s[0][0], 0xD1310BA6u);
    EXPECT_EQ(tables.s[3][255], 0x3AC372E6u);
}

TEST(Blowfish, EnciphersThePublishedVectors) {
    struct Case {
        std::uint64_t key, plain, cipher;
    };
    const Case cases[] = {
        {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
        {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
        {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
        {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    };
    for (const auto& c : cases) {
        const Blowfish cipher(bytes_of(c.key));
        // The high 32 bits are the left half. Both block calls work in place, so decrypt_block
        // below starts from the ciphertext just checked.
        auto left = static_cast<std::uint32_t>(c.plain >> 32);
        auto right = static_cast<std::uint32_t>(c.plain);
        cipher.encrypt_block(left, right);
        EXPECT_EQ((std::uint64_t{left} << 32) | right, c.cipher) << std::hex << c.key;
        cipher.decrypt_block(left, right);
        EXPECT_EQ((std::uint64_t{left} << 32) | right, c.plain) << std::hex << c.key;
    }
}

TEST(Blowfish, PadsToWholeBlocks) {
    struct Case {
        std::size_t input, output;
    };
    for (const Case c : {Case{0, 8}, Case{1, 8}, Case{7, 8}, Case{8, 16}, Case{9, 16}}) {
        Blowfish cipher(kPackageKey);
        // The three bytes already in the output must be replaced, not appended to, or the sizes
        // would be off by three.
        Bytes out = {1, 2, 3};
        cipher.encrypt(sequence(c.input), out);
        EXPECT_EQ(out.size(), c.output) << c.input;
    }

    // An empty input is one block of eights from the zero IV, most significant byte first.
    Blowfish cipher(kPackageKey);
    Bytes out;
    cipher.encrypt({}, out);
    // With a zero IV the first block is enciphered as it stands, so a bare encrypt_block on the
    // padding must give the same bytes. That also shows that the block call ignores the chain the
    // encrypt above has advanced.
    std::uint32_t left = 0x08080808, right = 0x08080808;
    cipher.encrypt_block(left, right);
    EXPECT_EQ(out,
              (Bytes{static_cast<std::uint8_t>(left >> 24), static_cast<std::uint8_t>(left >> 16),
                     static_cast<std::uint8_t>(left >> 8), static_cast<std::uint8_t>(left),
                     static_cast<std::uint8_t>(right >> 24), static_cast<std::uint8_t>(right >> 16),
                     static_cast<std::uint8_t>(right >> 8), static_cast<std::uint8_t>(right)}));
}

TEST(Blowfish, RoundTripsEveryLength) {
    // Then lengths a package's payloads have, which decipher in several ranges at once.
    std::vector<std::size_t> lengths;
    // Lengths 0 to 17 cover both sides of the first two block boundaries.
    for (std::size_t length = 0; length <= 17; ++length) {
        lengths.push_back(length);
    }
    // Padded, these become 32768, 32776 and 245008 bytes.
    for (const std::size_t length : {std::size_t{32767}, std::size_t{32768}, std::size_t{245001}}) {
        lengths.push_back(length);
    }
    for (const std::size_t length : lengths) {
        const Bytes plain = sequence(length);
        Bytes sealed, opened;
        Blowfish(kPackageKey).encrypt(plain, sealed);
        Blowfish(kPackageKey).decrypt(sealed, opened);
        EXPECT_EQ(opened, plain) << length;
    }
}

TEST(Blowfish, ChainsCarryOverFromOneCallToTheNext) {
    // The second payload spans several deciphering ranges.
    const Bytes first = sequence(12), second = sequence(100000);
    Blowfish writer(kPackageKey);
    Bytes sealed_first, sealed_second, fresh;
    writer.encrypt(first, sealed_first);
    writer.encrypt(second, sealed_second);
    Blowfish(kPackageKey).encrypt(second, fresh);
    EXPECT_NE(sealed_second, fresh);

    // One reader opens the payloads in the order they were written, as a package is read.
    Blowfish reader(kPackageKey);
    Bytes opened;
    reader.decrypt(sealed_first, opened);
    EXPECT_EQ(opened, first);
    // The reader now holds the last cipher block of the first payload, which the second was
    // chained to.
    reader.decrypt(sealed_second, opened);
    EXPECT_EQ(opened, second);
    // A fresh reader starts from the IV, so only the first block of the chained payload is lost.
    Blowfish(kPackageKey).decrypt(sealed_second, opened);
    EXPECT_NE(opened, second);
}

TEST(Blowfish, UndecodableInputGivesAnEmptyResult) {
    Bytes sealed;
    Blowfish(kPackageKey).encrypt(sequence(13), sealed);
    Bytes other_key = kPackageKey;
    // One changed key bit is enough to make the padding come out wrong for this input.
    other_key[0] ^= 1;

    struct Case {
        const char* name;
        Bytes key;
        Bytes input;
    };
    const Case cases[] = {
        {"empty", kPackageKey, {}},
        {"not whole blocks", kPackageKey, Bytes(sealed.begin(), sealed.end() - 1)},
        {"one byte", kPackageKey, {0x42}},
        {"wrong key", other_key, sealed},
        {"padding count zero", kPackageKey,
         [] {
             // Eight zero bytes fill a block, so encrypt adds a second one of padding. Keeping
             // only the first leaves a block that ends in 0, a count that padding never has; the
             // 0xff case below ends in 255, more than a block holds.
             Bytes block;
             Blowfish(kPackageKey).encrypt(Bytes(8, 0), block);
             return Bytes(block.begin(), block.begin() + 8);
         }()},
        {"padding count past a block", kPackageKey,
         [] {
             Bytes block;
             Blowfish(kPackageKey).encrypt(Bytes(8, 0xff), block);
             return Bytes(block.begin(), block.begin() + 8);
         }()},
    };
    for (const auto& c : cases) {
        // The output starts filled, so a failure must clear it and not just leave it alone.
        Bytes out = {9, 9};
        Blowfish(c.key).decrypt(c.input, out);
        EXPECT_TRUE(out.empty()) << c.name;
    }

    // Whatever garbage comes in, what comes out is shorter than it and was never read past.
    for (std::size_t length = 8; length <= 64; length += 8) {
        Bytes out;
        Blowfish(other_key).decrypt(sequence(length), out);
        // Padding takes at least one byte, so even garbage that happens to end in a valid count
        // gives less than its own length.
        EXPECT_LT(out.size(), length);
    }
}

TEST(Blowfish, EveryKeyByteMixesIn) {
    // A 32-byte key is walked cyclically over 72 bytes; changing its last byte must matter.
    Bytes changed = kPackageKey;
    // Over 72 bytes the last key byte, index 31, is used at positions 31 and 63.
    changed[changed.size() - 1] ^= 0x80;
    Bytes a, b;
    Blowfish(kPackageKey).encrypt(sequence(8), a);
    Blowfish(changed).encrypt(sequence(8), b);
    EXPECT_NE(a, b);
}

} // namespace
