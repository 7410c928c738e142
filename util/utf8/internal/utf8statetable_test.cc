/*
 * Runs Utf8GenericReplace on a hand-built table small enough to trace by eye. TinyMachine fills
 * the rows and remap records once, and each Run starts again from the start state with its own
 * buffer. The cases then compare exit code, output and bytes consumed, and a death test covers a
 * hand-back without progress.
 */
#include "util/utf8/internal/utf8statetable.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A small machine with 256-entry rows: the start state (its replacement row
// at 256), a state 2 that rejects 'c', and a state 3 inside a character.
class TinyMachine {
 public:
  // An entry of 0 leads to the start state, so bytes given no entry are copied unchanged.
  TinyMachine() : table_(1024, 0) {
    Exit('a', kExitReplaceOffset1, 0);  // "XY" in plain text, else "ZZ"
    Exit('b', kExitReplaceOffset1, 2);  // "B", then resume in state 2
    Exit('k', kExitSpecial, 3);         // U+30AB
    Exit('q', kExitDoAgain, 0);
    table_['m'] = 3;
    table_[512 + 'c'] = kExitReject;
    table_[768 + 'n'] = 0;
    // The start state spans 512 bytes, its own row and the index row; states 2 and 3, at 512 and
    // 768, lie outside it.
    machine_ = {0,       512,     1024,    3,       8,          1, 0, 0,
                table_.data(), remaps_, reinterpret_cast<const uint8_t*>(kBytes),
                nullptr};
  }

  int Run(const std::string& in, bool plain, std::string* out, int* consumed) {
    // Eight spare bytes leave room for growth: a adds one byte and k adds two.
    std::string buffer(in.size() + 8, '\0');
    int filled, changed;
    const int e = Utf8GenericReplace(machine_, in, buffer, plain, consumed, &filled, &changed);
    *out = buffer.substr(0, filled);
    return e;
  }

 private:
  void Exit(char c, int code, int index) {
    table_[static_cast<uint8_t>(c)] = code;
    // The machine reads the remap index one row on, in the same column; kExitDoAgain never reads
    // it.
    table_[256 + static_cast<uint8_t>(c)] = index;
  }

  // Records point here by offset: XY at 0, ZZ at 2, B at 4 with its resume state 2 at 5, and
  // U+30AB at 6.
  static constexpr char kBytes[] = "XYZZB\x02\xe3\x82\xab";
  static constexpr Utf8RemapEntry remaps_[4] = {
      {1, 0x80 | 2, 0}, {1, 2, 2}, {0x80 | 1, 1, 4}, {1, 3, 6}};
  std::vector<uint8_t> table_;
  Utf8StateMachine machine_;
};

// A voiced mark adds 1 to the last byte written, AB to AC, and a semi-voiced one adds 2. Where a
// run stops at q, m or c, that byte is given back and left out of both counts.
TEST(Utf8GenericReplaceTest, RemapRecordsAndExits) {
  struct Case {
    std::string in;
    bool plain;
    int exit;
    std::string out;
    int consumed;
  } cases[] = {
      {"xax", true, kExitOK, "xXYx", 3},
      {"xax", false, kExitOK, "xZZx", 3},
      {"bx", true, kExitOK, "Bx", 2},
      {"bc", true, kExitReject, "B", 1},  // the resumed state rejects c
      {"cc", true, kExitOK, "cc", 2},
      {"k\xef\xbe\x9e!", true, kExitOK, "\xe3\x82\xac!", 5},  // voiced mark folds in
      {"k\xef\xbe\x9f", true, kExitOK, "\xe3\x82\xad", 4},
      {"k\xef\xbe", true, kExitOK, "\xe3\x82\xab\xef\xbe", 3},
      {"xq", true, kExitDoAgain, "x", 1},
      {"xm", true, kExitIllegalStructure, "x", 1},  // ends inside a character
      {"xmn", true, kExitOK, "xmn", 3},
  };
  TinyMachine machine;
  for (const Case& c : cases) {
    std::string out;
    int consumed;
    EXPECT_EQ(machine.Run(c.in, c.plain, &out, &consumed), c.exit) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
}

// With q first, nothing is consumed, and a caller that retried would loop forever; in xq the x
// counts as progress.
TEST(Utf8GenericReplaceDeathTest, HandingBackWithoutProgressIsFatal) {
  TinyMachine machine;
  std::string out;
  int consumed;
  EXPECT_DEATH(machine.Run("q", true, &out, &consumed),
               "utf8statetable.cc:[0-9]+ Check failed: \\(e != kExitDoAgain\\) \\|\\| "
               "\\(\\*bytes_consumed > 0\\) Internal error: GenericReplace source pointer "
               "did not advance.");
}

}  // namespace
