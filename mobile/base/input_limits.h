// Bounds on what callers and files hand the library. Each is far above any
// realistic input and low enough that input past it is refused, with one
// ERROR line, before it costs more than about 64 MB or 50 ms.
#ifndef MOBILE_BASE_INPUT_LIMITS_H_
#define MOBILE_BASE_INPUT_LIMITS_H_

#include <cstdint>

namespace input_limits {

// A static model's parameter block (parameters and its bad-word list): real
// blocks hold at most some thousands of bad words, tens of kilobytes; 4 MiB
// parses in a few milliseconds into a few tens of megabytes.
inline constexpr uint64_t kMaxModelParamsBytes = uint64_t{4} << 20;

// One word of an ARPA file given to the model tool: real words are tens of
// bytes; the lexicon walks a word a byte at a time.
inline constexpr uint64_t kMaxArpaWordBytes = 256;
// One line of an ARPA file: a probability, up to a dozen words of the limit
// above and a back-off weight fit; a line is never held whole past it.
inline constexpr uint64_t kMaxArpaLineBytes = 4096;

}  // namespace input_limits

#endif  // MOBILE_BASE_INPUT_LIMITS_H_
