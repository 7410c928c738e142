// Bounds on what callers and files hand the library. Each is far above any
// realistic input and low enough that the worst input within it costs at
// most about 50 ms and 64 MB (bench/input_bounds_cost measures the decodes),
// while input past it is refused cheaply, with one ERROR line.
#ifndef MOBILE_BASE_INPUT_LIMITS_H_
#define MOBILE_BASE_INPUT_LIMITS_H_

#include <cstdint>

namespace input_limits {

// Keys of one keyboard layout: real layouts have a few hundred keys at most;
// the keyboard's key-to-key matrices of 1,024 keys take 8 MB.
inline constexpr int32_t kMaxKeysPerLayout = 1024;

// Kept taps of one tap input: one per letter, and words are tens of
// letters. Each tap is a row of the beam search, and a row over the largest
// lexicon costs up to about half a millisecond through the service.
inline constexpr int32_t kMaxKeptTaps = 64;

// Kept points of one gesture: a stroke thinned to a quarter of a key width
// keeps some hundreds for a long word. A gesture row costs about a hundredth
// of a millisecond through the service, far less than a tap row.
inline constexpr int32_t kMaxKeptGesturePoints = 1024;

// A gesture holds a score per kept point and ordered key pair: 2^21 floats
// (8 MB) allow all 1,024 kept points on 45 keys, 209 on 100 keys, and 2 on
// the largest layout, whose rows of a million pairs cost milliseconds each.
inline constexpr uint64_t kMaxGestureSegmentScores = uint64_t{1} << 21;

// The context a scorer is made for: the application hands the text before
// the cursor, some sentences at most; a longer one is taken as no context.
inline constexpr uint64_t kMaxContextBytes = uint64_t{64} << 10;

// A static model's parameter block (parameters and its bad-word list): real
// blocks hold at most some thousands of bad words, tens of kilobytes; 4 MiB
// parses in a few milliseconds into a few tens of megabytes.
inline constexpr uint64_t kMaxModelParamsBytes = uint64_t{4} << 20;

// One word: of an ARPA file given to the model tool, or a term a dynamic
// model learns. Real words are tens of bytes; the lexicons walk a word a
// byte at a time.
inline constexpr uint64_t kMaxWordBytes = 256;

// Code points of a literal to decode, each of which becomes a tap: as many
// as the taps. A code point takes at most 4 bytes, so a literal of more
// bytes than 4 per code point allowed is refused before it is converted.
inline constexpr uint64_t kMaxLiteralCodepoints = uint64_t{kMaxKeptTaps};
inline constexpr uint64_t kMaxLiteralBytes = 4 * kMaxLiteralCodepoints;
// One line of an ARPA file: a probability, up to a dozen words of the limit
// above and a back-off weight fit; a line is never held whole past it.
inline constexpr uint64_t kMaxArpaLineBytes = 4096;

}  // namespace input_limits

#endif  // MOBILE_BASE_INPUT_LIMITS_H_
