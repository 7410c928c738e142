// Byte-class state machines over UTF-8: table-driven validation, and a
// replacing machine that rewrites UTF-8 bytes without decoding code points.
//
// A table entry below kExitFirst is the next state (next row = table start +
// (entry << entry_shift)); kExitFirst and above are exit codes. Start-state
// rows have 256 entries; in a start state, "one row further on" is 256
// entries on, elsewhere 1 << entry_shift.
#ifndef UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_
#define UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_

#include <cstdint>

#include "strings/stringpiece.h"

enum Utf8ExitCode {
  kExitOutputFull = 239,        // reported by Utf8GenericReplace, never in a table
  kExitFirst = 240,
  kExitIllegalStructure = 240,
  kExitOK = 241,                // all input consumed in a start state
  kExitReject = 242,
  kExitReplace1 = 243,          // last byte from the row further on
  kExitReplace2 = 244,          // ... and the byte before from two rows on
  kExitReplace3 = 245,          // ... and the one before that from three rows on
  kExitReplace21 = 246,         // drop the last byte, replace the new last
  kExitReplace31 = 247,         // drop two, replace the new last
  kExitReplace32 = 248,         // drop one, replace the new last two
  kExitReplaceOffset1 = 249,    // remap record, one-byte index one row on
  kExitReplaceOffset2 = 250,    // remap record, high index byte two rows on
  kExitReplace1S0 = 251,        // start-state form of kExitReplace1
  kExitSpecial = 252,
  kExitDoAgain = 253,           // back to the caller's fast path
};

// A replacement: the last delete_bytes output bytes become add_bytes bytes
// of the remap string. Top bit of delete_bytes: resume in the state stored
// after the added bytes. Top bit of add_bytes: unless the text is plain
// text, use the next record instead.
struct Utf8RemapEntry {
  uint8_t delete_bytes;
  uint8_t add_bytes;
  uint16_t bytes_offset;
};

struct Utf8StateMachine {
  uint32_t state0;             // offset of the start state
  uint32_t state0_size;        // bytes of the start state and its variants
  uint32_t total_size;         // bytes in state_table
  int max_expand;              // most bytes one replacement can add
  int entry_shift;             // log2 of a non-start row's width
  int bytes_per_entry;
  uint32_t lowest_lead;        // the lead-byte range of the tables (not read)
  uint32_t highest_lead;
  const uint8_t* state_table;
  const Utf8RemapEntry* remap_base;
  const uint8_t* remap_string;
  const uint8_t* fast_state;   // non-zero for bytes that need the machine
};

// Runs the replacing machine over input (structurally valid UTF-8) into
// output and returns the exit code: kExitOK when all input was taken,
// kExitOutputFull when output room ran short (nothing is written past
// output), kExitDoAgain when the machine hands back to a fast path. A
// character the run stops in is given back whole.
int Utf8GenericReplace(const Utf8StateMachine& machine, StringPiece input, StringPiece output,
                       bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                       int* chars_changed);

#endif  // UTIL_UTF8_INTERNAL_UTF8STATETABLE_H_
