/*
 * Converts between UTF-8 and code points, finds and repairs malformed UTF-8, and lower-cases text.
 * Checking and repair both rest on ValidPrefix, which skips plain ASCII eight bytes at a time and
 * then steps through a state table. ToLowerUtf8 first makes sure that its input is valid, then
 * calls ToLowerUtf8Internal with a larger buffer each time the output fills up. That function
 * alternates between its own ASCII loops and the table-driven Utf8GenericReplace.
 */
#include "util/utf8/internal/unilib.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "mobile/base/logging.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8statetable.h"

#include "util/utf8/internal/unilib-tables.inc"

void Utf8ToCodepoints(const char* bytes, int length, std::vector<int32_t>* codepoints) {
  codepoints->clear();
  // Each code point takes at least one byte, so length is an upper bound and the vector need not
  // grow.
  codepoints->reserve(length > 0 ? length : 0);
  int pos = 0;
  while (pos < length) {
    Rune r;
    const int taken = charntorune(&r, bytes + pos, length - pos);
    codepoints->push_back(r);
    // Only a spelled-out EF BF BD takes its bytes; a bad byte is one U+FFFD.
    pos += (r == Runeerror && taken != 3) ? 1 : taken;
  }
}

std::string CodepointsToUtf8(const int32_t* codepoints, int count) {
  std::string out;
  out.reserve(count > 0 ? count : 0);
  for (int k = 0; k < count; ++k) {
    Rune v = codepoints[k];
    // Surrogates are replaced here because runetochar would write them as three-byte sequences.
    if (v < 0 || (v >= 0xD800 && v < 0xE000) || v > Runemax) v = Runeerror;
    char buf[UTFmax];
    out.append(buf, runetochar(buf, &v));
  }
  return out;
}

namespace {

// The top bit of each of eight bytes; a word with none of them set is all ASCII.
constexpr uint64_t kHighBits8 = 0x8080808080808080ULL;

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the longest well-formed prefix of [text, text + length).
int ValidPrefix(const Utf8StateMachine& machine, const uint8_t* text, int length) {
  const uint8_t* src = text;
  const uint8_t* const end = text + length;
  uint64_t word;
  while (end - src >= 8) {
    memcpy(&word, src, 8);
    if ((word & kHighBits8) != 0) break;
    src += 8;
  }
  const uint8_t* const fast = machine.fast_state;
  // Goes on after the first word with a non-ASCII byte. In the test below, a byte under 0x20
  // borrows in the subtraction and sets its top bit: 0x0A - 0x20 gives 0xEA.
  while (end - src >= 8) {
    memcpy(&word, src, 8);
    // Bytes from 0x20 to 0x7F pass at once; others ask the byte classes.
    if (((word | (word - 0x2020202020202020ULL)) & kHighBits8) != 0) {
      // A nonzero class in the first four bytes leaves src where it is; one in the last four only
      // lets src skip the first four. The state loop takes over from there.
      if ((fast[src[0]] | fast[src[1]] | fast[src[2]] | fast[src[3]]) != 0) break;
      if ((fast[src[4]] | fast[src[5]] | fast[src[6]] | fast[src[7]]) != 0) {
        src += 4;
        break;
      }
    }
    src += 8;
  }

  const uint8_t* const table = machine.state_table;
  const uint8_t* const start = table + machine.state0;
  // While state points into [start, start_end), the bytes read so far end on a whole character;
  // elsewhere a character is still open.
  const uint8_t* const start_end = start + machine.state0_size;
  const uint8_t* state = start;
  while (src < end) {
    const int entry = state[*src++];
    // Entries from kExitFirst up end the scan; lower ones give the row of the next state.
    if (entry >= kExitFirst) {
      // Stop at the first byte of the character that failed.
      --src;
      // With a character open, src backs up over continuation bytes to its lead. For 41 E2 82 41
      // the scan fails at index 3, steps back to the E2 and returns 1. With none open, the failing
      // byte is itself the first bad one.
      if (state >= start_end || state < start) {
        do {
          --src;
        } while (src > text && IsContinuation(*src));
      }
      return static_cast<int>(src - text);
    }
    state = table + (entry << machine.entry_shift);
  }
  if (state >= start && state < start_end) return length;
  // The text ends inside a character.
  do {
    --src;
  } while (src > text && IsContinuation(*src));
  return static_cast<int>(src - text);
}

int ValidPrefix(StringPiece text) {
  return ValidPrefix(kUtf8ValidMachine, reinterpret_cast<const uint8_t*>(text.data()),
                     text.size());
}

// Tables built at compile time: map lowers A to Z and keeps other bytes, and changed holds 1 for
// capitals so that adding it up counts them. changed has only 128 entries, so a byte must be known
// to be ASCII before it is used as an index.
struct AsciiLower {
  constexpr AsciiLower() : map(), changed() {
    for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b);
    for (int b = 'A'; b <= 'Z'; ++b) {
      map[b] = static_cast<uint8_t>(b + ('a' - 'A'));
      changed[b] = 1;
    }
  }
  uint8_t map[256];
  uint8_t changed[128];
};
constexpr AsciiLower kAsciiLower;

}  // namespace

bool IsStructurallyValidUtf8(StringPiece text) { return ValidPrefix(text) == text.size(); }

// Returns text itself, with destination untouched, when it is valid; otherwise fills destination,
// which needs room for text.size() bytes, and returns a view of it. The result therefore lives
// only as long as whichever buffer it points into.
StringPiece CoerceToStructurallyValidUtf8(StringPiece text, char* destination,
                                          char replacement) {
  int pos = ValidPrefix(text);
  if (pos == text.size()) return text;
  memcpy(destination, text.data(), pos);
  while (pos < text.size()) {
    // One byte replaces one byte, so offsets and length stay the same: 61 E2 82 62 with a space
    // becomes "a", two spaces, "b".
    destination[pos++] = replacement;
    const int valid = ValidPrefix(StringPiece(text.data() + pos, text.size() - pos));
    memcpy(destination + pos, text.data() + pos, valid);
    pos += valid;
  }
  return StringPiece(destination, text.size());
}

// Writes through output despite its const type, so it must wrap a writable buffer. The exit code
// says why the work stopped, and the consumed and filled counts tell the caller where to resume.
int ToLowerUtf8Internal(StringPiece text, StringPiece output, int* bytes_consumed,
                        int* bytes_filled, int* chars_changed, bool is_plain_text,
                        bool ascii_fast_path) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const srclimit = src + text.size();
  uint8_t* const idst = reinterpret_cast<uint8_t*>(const_cast<char*>(output.data()));
  uint8_t* dst = idst;
  uint8_t* const dstlimit = dst + output.size();
  int changed = 0;
  int e = kExitOK;
  for (;;) {
    // The ASCII loops do not check for room at each byte. Lowering ASCII keeps its length, so room
    // for all the remaining input is enough.
    if (ascii_fast_path && dstlimit - dst >= srclimit - src) {
      while (src < srclimit && (reinterpret_cast<uintptr_t>(dst) & 3) != 0 && *src < 0x80) {
        changed += kAsciiLower.changed[*src];
        *dst++ = kAsciiLower.map[*src++];
      }
      if (src < srclimit && *src < 0x80) {
        while (srclimit - src >= 4) {
          uint32_t word;
          memcpy(&word, src, 4);
          if ((word & 0x80808080u) != 0) break;
          // Capitals, 0x41 to 0x5A, lack bit 0x20. "abcd" has it in each byte and is copied whole,
          // while "aBcd" goes through the table.
          if ((word & 0x20202020u) == 0x20202020u) {
            // No byte of the group can be a capital.
            memcpy(dst, &word, 4);
          } else {
            for (int k = 0; k < 4; ++k) {
              changed += kAsciiLower.changed[src[k]];
              dst[k] = kAsciiLower.map[src[k]];
            }
          }
          src += 4;
          dst += 4;
        }
      }
    }
    if (src == srclimit) {
      e = kExitOK;
      break;
    }
    int consumed, filled, replaced;
    // Takes what the ASCII loops left: non-ASCII text, a tail of under four bytes, or input with
    // too little output room for them.
    e = Utf8GenericReplace(
        kToLowerMachine, StringPiece(reinterpret_cast<const char*>(src), srclimit - src),
        StringPiece(reinterpret_cast<const char*>(dst), dstlimit - dst), is_plain_text,
        &consumed, &filled, &replaced);
    src += consumed;
    dst += filled;
    changed += replaced;
    // kExitDoAgain goes round again from the advanced pointers, which gives the ASCII loops
    // another turn.
    if (e != kExitDoAgain) break;
  }
  *bytes_consumed = static_cast<int>(src - reinterpret_cast<const uint8_t*>(text.data()));
  *bytes_filled = static_cast<int>(dst - idst);
  *chars_changed = changed;
  return e;
}

std::string ToLowerUtf8(const char* text, int length) {
  if (!IsStructurallyValidUtf8(StringPiece(text, length))) {
    LOG(ERROR) << "Invalid UTF-8: ";
    std::string repaired(length, ' ');
    // The text is known to be invalid here, so the repair does fill repaired and the returned view
    // can be ignored. The result is valid, so the call below does not come back to this branch.
    CoerceToStructurallyValidUtf8(StringPiece(text, length), &repaired[0], ' ');
    return ToLowerUtf8(repaired);
  }
  std::string result;
  // Up to 224 input bytes lower on the stack alone.
  int capacity = static_cast<int>(std::min<int64_t>(int64_t{length} + 32, INT_MAX));
  StringPiece rest(text, length);
  char stack_buffer[256];
  for (;;) {
    std::unique_ptr<char[]> heap;
    char* buffer = stack_buffer;
    // A length of 224 gives a capacity of 256, which just fits the stack buffer; 225 gives 257 and
    // goes to the heap.
    if (capacity > static_cast<int>(sizeof(stack_buffer))) {
      heap.reset(new char[capacity]);
      buffer = heap.get();
    }
    int consumed, filled, changed;
    const int e = ToLowerUtf8Internal(rest, StringPiece(buffer, capacity), &consumed, &filled,
                                      &changed, true, true);
    result.append(buffer, filled);
    // Only a full output buffer calls for another round; the part already lowered has been
    // appended, and rest then skips the bytes it came from.
    if (e != kExitOutputFull) break;
    rest.remove_prefix(consumed);
    // Grows by half, from 256 to 384 for example; the 64-bit sum cannot overflow before it is
    // capped at INT_MAX.
    capacity = static_cast<int>(std::min<int64_t>(int64_t{capacity} + capacity / 2, INT_MAX));
  }
  return result;
}

std::string ToLowerUtf8(const std::string& text) {
  // The lowering works on int lengths; longer text is left as it is.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    LOG(ERROR) << "Cannot lower-case text of " << text.size() << " bytes (at most " << INT_MAX
               << "); returned unchanged";
    return text;
  }
  return ToLowerUtf8(text.data(), static_cast<int>(text.size()));
}
