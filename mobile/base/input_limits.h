// Bounds on what callers and files hand the library. Each is far above any
// realistic input and low enough that input past it is refused, with one
// ERROR line, before it costs more than about 64 MB or 50 ms.
#ifndef MOBILE_BASE_INPUT_LIMITS_H_
#define MOBILE_BASE_INPUT_LIMITS_H_

#include <cstdint>

namespace input_limits {

// Keys of one keyboard layout: real layouts have a few hundred keys at most;
// the keyboard's key-to-key matrices of 1,024 keys take 8 MB.
inline constexpr int32_t kMaxKeysPerLayout = 1024;

// Kept points of one touch input: a tap input keeps one point per letter
// and a thinned gesture of a few thousand raw points keeps some hundreds;
// 4,096 points scored against 1,024 keys take 16 MB.
inline constexpr int32_t kMaxKeptTouchPoints = 4096;

// A gesture holds a score per kept point and ordered key pair: 2^24 floats
// (64 MB) allow over 1,600 kept points on a 100-key layout.
inline constexpr uint64_t kMaxGestureSegmentScores = uint64_t{1} << 24;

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

// A literal to decode: each code point becomes a touch point, so a literal
// of more than 4 bytes per kept point could never be decoded.
inline constexpr uint64_t kMaxLiteralBytes = 4 * uint64_t{kMaxKeptTouchPoints};
// One line of an ARPA file: a probability, up to a dozen words of the limit
// above and a back-off weight fit; a line is never held whole past it.
inline constexpr uint64_t kMaxArpaLineBytes = 4096;

}  // namespace input_limits

#endif  // MOBILE_BASE_INPUT_LIMITS_H_
