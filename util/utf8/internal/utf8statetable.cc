#include "util/utf8/internal/utf8statetable.h"

#include <cstring>

#include "mobile/base/logging.h"

namespace {

// A halfwidth katakana voiced (U+FF9E) or semi-voiced (U+FF9F) sound mark at
// src joins the character just written: its voiced form follows it by one,
// its semi-voiced form by two. Returns the input bytes taken.
int FoldSoundMark(const uint8_t* src, const uint8_t* srclimit, uint8_t* dst) {
  if (srclimit - src < 3 || src[0] != 0xEF || src[1] != 0xBE) return 0;
  if (src[2] != 0x9E && src[2] != 0x9F) return 0;
  const int add = src[2] == 0x9E ? 1 : 2;
  // Only where the sum stays one continuation byte.
  if ((dst[-1] & 0xC0) != 0x80 || (dst[-1] & 0x3F) + add > 0x3F) return 0;
  dst[-1] = static_cast<uint8_t>(dst[-1] + add);
  return 3;
}

// Rewrites the tail of the output for a short replacement exit; returns the
// new output end.
uint8_t* ReplaceTail(int exit_code, const uint8_t* aux, int row, uint8_t* dst) {
  switch (exit_code) {
    case kExitReplace3:
      dst[-3] = aux[3 * row];
      [[fallthrough]];
    case kExitReplace2:
      dst[-2] = aux[2 * row];
      [[fallthrough]];
    case kExitReplace1:
      dst[-1] = aux[row];
      break;
    case kExitReplace1S0:
      dst[-1] = aux[256];
      break;
    case kExitReplace21:
      dst -= 1;
      dst[-1] = aux[row];
      break;
    case kExitReplace31:
      dst -= 2;
      dst[-1] = aux[row];
      break;
    case kExitReplace32:
      dst -= 1;
      dst[-1] = aux[row];
      dst[-2] = aux[2 * row];
      break;
  }
  return dst;
}

}  // namespace

int Utf8GenericReplace(const Utf8StateMachine& machine, StringPiece input, StringPiece output,
                       bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                       int* chars_changed) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  if (output.size() < input.size()) return kExitOutputFull;

  const uint8_t* const isrc = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* const srclimit = isrc + input.size();
  // The output view names writable bytes the caller owns.
  uint8_t* const idst = reinterpret_cast<uint8_t*>(const_cast<char*>(output.data()));
  uint8_t* const dstlimit = idst + output.size();
  const uint8_t* const table = machine.state_table;
  const uint8_t* const start = table + machine.state0;
  const uint8_t* const start_end = start + machine.state0_size;
  const int shift = machine.entry_shift;

  const uint8_t* src = isrc;
  uint8_t* dst = idst;
  const uint8_t* state = start;
  // Where the character being read began, to give it back.
  const uint8_t* char_src = src;
  uint8_t* char_dst = dst;
  int changed = 0;
  int e;
  for (;;) {
    const bool in_start = state >= start && state < start_end;
    if (in_start) {
      char_src = src;
      char_dst = dst;
    }
    if (src >= srclimit) {
      e = in_start ? kExitOK : kExitIllegalStructure;
      break;
    }
    const uint8_t c = *src++;
    *dst++ = c;
    const int entry = state[c];
    if (entry < kExitFirst) {
      state = table + (entry << shift);
      continue;
    }
    // Replacement bytes sit in the rows after this one, at this byte's column.
    const uint8_t* const aux = state + c;
    const int row = in_start ? 256 : (1 << shift);
    if ((entry >= kExitReplace1 && entry <= kExitReplace32) || entry == kExitReplace1S0) {
      dst = ReplaceTail(entry, aux, row, dst);
      ++changed;
      state = start;
      continue;
    }
    if (entry == kExitReplaceOffset1 || entry == kExitReplaceOffset2 || entry == kExitSpecial) {
      int index = aux[row];
      if (entry == kExitReplaceOffset2) index |= aux[2 * row] << 8;
      const Utf8RemapEntry* remap = &machine.remap_base[index];
      if ((remap->add_bytes & 0x80) != 0 && !is_plain_text) ++remap;
      const int del = remap->delete_bytes & 0x7F;
      const int add = remap->add_bytes & 0x7F;
      // Keep room for the rest of the input copied one to one.
      if ((dstlimit - dst) + del - add < srclimit - src) {
        e = kExitOutputFull;
        break;
      }
      dst -= del;
      memcpy(dst, machine.remap_string + remap->bytes_offset, add);
      dst += add;
      ++changed;
      if (entry == kExitSpecial) src += FoldSoundMark(src, srclimit, dst);
      // The replaced character is complete even when the run resumes in a
      // state inside the next one.
      char_src = src;
      char_dst = dst;
      state = (remap->delete_bytes & 0x80) != 0
                  ? table + (machine.remap_string[remap->bytes_offset + add] << shift)
                  : start;
      continue;
    }
    e = entry;
    break;
  }
  // The run ended inside a character or at one it could not take: give it back.
  src = char_src;
  dst = char_dst;
  *bytes_consumed = static_cast<int>(src - isrc);
  *bytes_filled = static_cast<int>(dst - idst);
  *chars_changed = changed;
  CHECK((e != kExitDoAgain) || (*bytes_consumed > 0))
      << "Internal error: GenericReplace source pointer did not advance.";
  return e;
}
