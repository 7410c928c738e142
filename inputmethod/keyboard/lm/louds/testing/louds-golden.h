// Small pieces of static LOUDS model files, worked out by hand from the
// file layout, byte by byte. Both the model writer and the loader are tested
// against them, so neither can carry a misreading the other shares.
//
// Conventions used below: a vector is a u64 byte count, the bytes, then
// zero padding to a multiple of 8; a bit vector is units (vector of u32),
// size (u32), set bits (u32), rank records (vector of 12-byte records),
// select-0 samples and select-1 samples (vectors of u32). All little-endian.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_LOUDS_GOLDEN_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_LOUDS_GOLDEN_H_

namespace keyboard {
namespace lm {
namespace louds {
namespace golden {

// The empty bit vector: five zero counts and zero size and set bits.
inline constexpr unsigned char kEmptyBitVector[40] = {};

// The louds_ of a trie that is only the root: bits 1, 0, 0.
inline constexpr unsigned char kRootOnlyLouds[] = {
    // units: 4 bytes, one unit 0x00000001, 4 bytes padding
    0x04, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0, 0, 0, 0, 0, 0, 0,
    // size 3, one set bit
    0x03, 0, 0, 0, 0x01, 0, 0, 0,
    // rank records: 24 bytes (one partial block plus the final record)
    0x18, 0, 0, 0, 0, 0, 0, 0,
    // block 0: abs 0; every sub-block count is the block's total, 1:
    // lo = 1 | 1 << 7 | 1 << 15 | 1 << 23 = 0x00808081,
    // hi = 1 | 1 << 9 | 1 << 18 = 0x00040201
    0, 0, 0, 0, 0x81, 0x80, 0x80, 0x00, 0x01, 0x02, 0x04, 0x00,
    // final record: abs 1
    0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // select-0: clear bit 0 at position 1, then the size 3
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0, 0, 0, 0x03, 0, 0, 0,
    // select-1: set bit 0 at position 0, then the size 3
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0, 0, 0, 0x03, 0, 0, 0,
};

// 600 bits, bit i set unless i % 8 == 7: 525 set bits and 75 clear ones,
// crossing from a full rank block into a partial one (bits 512..599).
// Every byte of bits is 0x7F; the last unit holds bits 576..599 only.
// Set bit 512 is bit 585 (7 per 8 bits: 73 * 7 = 511, then offset 1).
inline constexpr unsigned char kBitVector600[] = {
    // units: 19 units = 76 bytes, then 4 bytes padding
    0x4C, 0, 0, 0, 0, 0, 0, 0,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F, 0x7F, 0x7F, 0x00, 0, 0, 0, 0,
    // size 600 = 0x258, 525 = 0x20D set bits
    0x58, 0x02, 0, 0, 0x0D, 0x02, 0, 0,
    // rank records: 36 bytes (two blocks plus the final record)
    0x24, 0, 0, 0, 0, 0, 0, 0,
    // block 0: abs 0; 56 set bits per 64, so counts 56, 112, ..., 392:
    // lo = 56 | 112 << 7 | 168 << 15 | 224 << 23 = 0x70543838
    // hi = 280 | 336 << 9 | 392 << 18 = 0x0622A118
    0, 0, 0, 0, 0x38, 0x38, 0x54, 0x70, 0x18, 0xA1, 0x22, 0x06,
    // block 1: abs 448; 56 among its first 64 bits, then its total 77
    // (88 bits) for every later count:
    // lo = 56 | 77 << 7 | 77 << 15 | 77 << 23 = 0x26A6A6B8
    // hi = 77 | 77 << 9 | 77 << 18 = 0x01349A4D
    0xC0, 0x01, 0, 0, 0xB8, 0xA6, 0xA6, 0x26, 0x4D, 0x9A, 0x34, 0x01,
    // final record: abs 525
    0x0D, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // padding of the 36 bytes
    0, 0, 0, 0,
    // select-0: clear bit 0 at 7, then the size 600
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x07, 0, 0, 0, 0x58, 0x02, 0, 0,
    // select-1: set bit 0 at 0, set bit 512 at 585 = 0x249, then 600
    0x0C, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0, 0, 0, 0x49, 0x02, 0, 0, 0x58, 0x02, 0, 0,
    0, 0, 0, 0,
};

// A whole model of one word, "a":
//  - an empty parameter block (the defaults apply: quantizer max 25);
//  - lexicon trie: root and node 1 "a", explicit terminals (bits 0, 1), the
//    word's value code 51 (-5.0 with the range 25); no term-id map (term id
//    4), no prefix values;
//  - n-gram trie: the root's children are the unigrams of ids 0..4, nodes 1
//    to 5, implicit terminals, values 255 for the reserved ids 0..3 and 51 for
//    "a";
//  - maximum order 1.
inline constexpr int kOneWordModelWordCode = 51;
inline constexpr int kOneWordModelReservedUnigramCode = 255;
inline constexpr unsigned char kOneWordModel[] = {
    // magic B9 1C A3 EF, 4 bytes skipped
    0xB9, 0x1C, 0xA3, 0xEF, 0, 0, 0, 0,
    // parameter block: 0 bytes
    0, 0, 0, 0, 0, 0, 0, 0,

    // --- lexicon trie (offset 16)
    // louds_: bits 1, 0, 1, 0, 0 -> unit 0x05; size 5, 2 set bits
    0x04, 0, 0, 0, 0, 0, 0, 0,
    0x05, 0, 0, 0, 0, 0, 0, 0,
    0x05, 0, 0, 0, 0x02, 0, 0, 0,
    0x18, 0, 0, 0, 0, 0, 0, 0,
    // lo = 2 | 2 << 7 | 2 << 15 | 2 << 23 = 0x01010102,
    // hi = 2 | 2 << 9 | 2 << 18 = 0x00080402
    0, 0, 0, 0, 0x02, 0x01, 0x01, 0x01, 0x02, 0x04, 0x08, 0x00,
    0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // select-0: clear bits at 1, 3, 4 -> [1, 5]
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0, 0, 0, 0x05, 0, 0, 0,
    // select-1: set bits at 0, 2 -> [0, 5]
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0, 0, 0, 0x05, 0, 0, 0,
    // labels_: 2 bytes, the root's 0 and 'a'
    0x02, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x61, 0, 0, 0, 0, 0, 0,
    // terminals_: bits 0, 1 -> unit 0x02; size 2, 1 set bit
    0x04, 0, 0, 0, 0, 0, 0, 0,
    0x02, 0, 0, 0, 0, 0, 0, 0,
    0x02, 0, 0, 0, 0x01, 0, 0, 0,
    0x18, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0x81, 0x80, 0x80, 0x00, 0x01, 0x02, 0x04, 0x00,
    0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // select-0: [0, 2]; select-1: [1, 2]
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0, 0, 0, 0x02, 0, 0, 0,
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0, 0, 0, 0x02, 0, 0, 0,
    // values_: one byte, 51
    0x01, 0, 0, 0, 0, 0, 0, 0,
    0x33, 0, 0, 0, 0, 0, 0, 0,
    // has_explicit_terminals 1, 7 bytes skipped
    0x01, 0, 0, 0, 0, 0, 0, 0,

    // --- rest of the lexicon (offset 232)
    // term_id_map_: empty bit vector
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // prefix_logp_bits_: empty bit vector
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // prefix_logps_: 0 bytes
    0, 0, 0, 0, 0, 0, 0, 0,
    // has_prefix_logps_ 0, 7 bytes skipped
    0, 0, 0, 0, 0, 0, 0, 0,
    // range 25.0f = 0x41C80000, 4 bytes skipped
    0x00, 0x00, 0xC8, 0x41, 0, 0, 0, 0,
    // number of term ids 0, 4 bytes skipped
    0, 0, 0, 0, 0, 0, 0, 0,

    // --- n-gram trie (offset 344)
    // louds_: 1 0, 1 1 1 1 1 0, then five 0 -> set bits 0, 2..6 -> unit
    // 0x7D; size 13, 6 set bits
    0x04, 0, 0, 0, 0, 0, 0, 0,
    0x7D, 0, 0, 0, 0, 0, 0, 0,
    0x0D, 0, 0, 0, 0x06, 0, 0, 0,
    0x18, 0, 0, 0, 0, 0, 0, 0,
    // lo = 6 | 6 << 7 | 6 << 15 | 6 << 23 = 0x03030306,
    // hi = 6 | 6 << 9 | 6 << 18 = 0x00180C06
    0, 0, 0, 0, 0x06, 0x03, 0x03, 0x03, 0x06, 0x0C, 0x18, 0x00,
    0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // select-0: clear bits at 1, 7..12 -> [1, 13]
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0, 0, 0, 0x0D, 0, 0, 0,
    // select-1: [0, 13]
    0x08, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0, 0, 0, 0x0D, 0, 0, 0,
    // labels_: six u16, 0 (root), 0, 1, 2, 3, 4; 4 bytes padding
    0x0C, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0,
    // terminals_: empty bit vector
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // values_: 255 255 255 255 51, 3 bytes padding
    0x05, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0, 0, 0,
    // has_explicit_terminals 0, 7 bytes skipped
    0, 0, 0, 0, 0, 0, 0, 0,

    // --- maximum order 1, 4 bytes skipped (offset 520)
    0x01, 0, 0, 0, 0, 0, 0, 0,
};

// Unsized arrays, so that a miscounted row shows here and not as silent zeros.
static_assert(sizeof(kRootOnlyLouds) == 88, "root-only louds_");
static_assert(sizeof(kBitVector600) == 184, "600-bit vector");
static_assert(sizeof(kOneWordModel) == 528, "one-word model");

}  // namespace golden
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_LOUDS_GOLDEN_H_
