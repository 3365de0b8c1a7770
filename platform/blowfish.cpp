/*
 * Enciphers and deciphers byte vectors with Blowfish, chaining 8-byte blocks. The initial tables
 * are built once and shared; each object copies them and mixes its key into the copy, after which
 * the block functions only read them. encrypt pads and then works block by block, since each block
 * needs the cipher block before it. decrypt has all the cipher text at hand, so it runs in
 * parallel ranges and strips the padding at the end. Each direction keeps its own chain between
 * calls, so messages must be deciphered in the order they were enciphered.
 */
#include "platform/blowfish.h"

#include "platform/parallel_loop.h"

#include <algorithm>
#include <utility>

namespace morvanta::platform {

// Generated at build time by tools/pi_tables.
extern const std::uint32_t kPiFractionWords[18 + 4 * 256];

namespace {

// Must equal the member block_size: the padding is counted with that one, while the loops step by
// this one.
constexpr std::size_t kBlock = 8;

// Big-endian whatever the host: bytes 01 02 03 04 give 0x01020304. Widening before the shift keeps
// a high first byte out of the sign bit of an int.
std::uint32_t read_word(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void write_word(std::uint32_t word, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

// The tables exist before any cipher object can.
const bool kTablesReady = (init_blowfish_tables(), true);

} // namespace

const BlowfishTables& init_blowfish_tables() {
    static const BlowfishTables tables = [] {
        BlowfishTables filled{};
        // One run of words fills both tables: the first 18 go to p, the next 1024 to the four
        // boxes in turn.
        const std::uint32_t* word = kPiFractionWords;
        for (auto& entry : filled.p) {
            entry = *word++;
        }
        for (auto& box : filled.s) {
            for (auto& entry : box) {
                entry = *word++;
            }
        }
        return filled;
    }();
    return tables;
}

// p and s are copies because the key schedule rewrites them; the shared tables must stay as they
// are for the next object.
Blowfish::Blowfish(std::vector<std::uint8_t> key_bytes)
    : key(std::move(key_bytes))
    , p(init_blowfish_tables().p)
    , s(init_blowfish_tables().s)
    , iv(kBlock, 0) {
    (void)kTablesReady;
    key_schedule();
}

std::uint32_t Blowfish::f(std::uint32_t x) const {
    // The sums wrap modulo 2^32, and the order of add, xor, add is part of the cipher. Each index
    // is a single byte, so it stays within its 256 entries.
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
}

void Blowfish::encrypt_block(std::uint32_t& left, std::uint32_t& right) const {
    for (std::int64_t i = 0; i < rounds; ++i) {
        left ^= p[static_cast<std::size_t>(i)];
        right ^= f(left);
        std::swap(left, right);
    }
    // Undoes the swap of the last round, which the cipher does not have; the two remaining entries
    // of p are then mixed in.
    std::swap(left, right);
    right ^= p[16];
    left ^= p[17];
}

void Blowfish::decrypt_block(std::uint32_t& left, std::uint32_t& right) const {
    // The same rounds with p taken backwards: entries 17 down to 2 here, then 1 and 0 after the
    // loop.
    for (std::int64_t i = rounds + 1; i > 1; --i) {
        left ^= p[static_cast<std::size_t>(i)];
        right ^= f(left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= p[1];
    left ^= p[0];
}

void Blowfish::key_schedule() {
    if (!key.empty()) {
        std::size_t at = 0;
        for (auto& entry : p) {
            std::uint32_t word = 0;
            // The key repeats as often as needed: a key of bytes A B C gives the words ABCA, BCAB,
            // CABC and so on. The 18 words use 72 bytes, so anything past that in a longer key has
            // no effect.
            for (int i = 0; i < 4; ++i) {
                word = (word << 8) | key[at];
                at = (at + 1) % key.size();
            }
            entry ^= word;
        }
    }
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // Each result is enciphered again to give the next pair, with the tables as replaced so far.
    // So p must be done before the boxes, and neither loop can be reordered or run in parallel.
    for (std::size_t j = 0; j < p.size(); j += 2) {
        encrypt_block(left, right);
        p[j] = left;
        p[j + 1] = right;
    }
    for (auto& box : s) {
        for (std::size_t j = 0; j < box.size(); j += 2) {
            encrypt_block(left, right);
            box[j] = left;
            box[j + 1] = right;
        }
    }
}

void Blowfish::encrypt(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output) {
    // Input and output must be different vectors, here and in decrypt: an input passed as output
    // too would be emptied before it is read.
    output.clear();
    std::vector<std::uint8_t> padded = input;
    // 1 to 8 bytes: an input of 5 gains 3, an input of 8 gains a whole block.
    const std::size_t pad = block_size - input.size() % block_size;
    padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
    output.reserve(padded.size());

    std::uint8_t block[kBlock];
    for (std::size_t at = 0; at < padded.size(); at += kBlock) {
        // Empty only before the first block of the object's first call; later calls go on from the
        // last cipher block.
        if (encrypt_chain.empty()) {
            encrypt_chain = iv;
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            block[i] = padded[at + i] ^ encrypt_chain[i];
        }
        std::uint32_t left = read_word(block);
        std::uint32_t right = read_word(block + 4);
        encrypt_block(left, right);
        write_word(left, block);
        write_word(right, block + 4);
        output.insert(output.end(), block, block + kBlock);
        encrypt_chain.assign(block, block + kBlock);
    }
}

void Blowfish::decrypt(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output) {
    output.clear();
    if (input.empty() || input.size() % block_size != 0) {
        return;
    }
    if (decrypt_chain.empty()) {
        decrypt_chain = iv;
    }
    output.resize(input.size());
    // Each block deciphers on its own and is then chained to the cipher block before it, so a
    // package's megabytes are deciphered in ranges side by side.
    const std::size_t blocks = input.size() / kBlock;
    // 32 KiB of input a range: 10000 blocks make 3 ranges, the last of them blocks 8192 to 9999.
    constexpr std::size_t kBlocksPerRange = 4096;
    const auto ranges = static_cast<int>((blocks + kBlocksPerRange - 1) / kBlocksPerRange);
    parallelFor(cv::Range(0, ranges), [&](const cv::Range& range) {
        const std::size_t first = static_cast<std::size_t>(range.start) * kBlocksPerRange;
        const std::size_t end =
            std::min(blocks, static_cast<std::size_t>(range.end) * kBlocksPerRange);
        for (std::size_t b = first; b < end; ++b) {
            const std::size_t at = b * kBlock;
            std::uint32_t left = read_word(&input[at]);
            std::uint32_t right = read_word(&input[at + 4]);
            decrypt_block(left, right);
            std::uint8_t* const block = &output[at];
            write_word(left, block);
            write_word(right, block + 4);
            // Read from the input, which nobody writes, and not from the output, where the block
            // before may already be plain text or belong to another range.
            const std::uint8_t* const previous =
                b == 0 ? decrypt_chain.data() : &input[at - kBlock];
            for (std::size_t i = 0; i < kBlock; ++i) {
                block[i] ^= previous[i];
            }
        }
    });
    // Replaced only after the loop, because block 0 reads the old value. It moves on even when the
    // padding check below then empties the output.
    decrypt_chain.assign(input.end() - static_cast<std::ptrdiff_t>(kBlock), input.end());

    // PKCS#7 never pads with 0 or with more than a block.
    const std::size_t pad = output.back();
    if (pad == 0 || pad > block_size) {
        output.clear();
        return;
    }
    // Cannot wrap: the output holds at least one block of 8, and pad is at most 8.
    output.resize(output.size() - pad);
}

} // namespace morvanta::platform
