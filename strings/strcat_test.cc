/*
 * Checks joining, hex formatting and appending through the public StrCat and StrAppend calls, with
 * argument counts that reach different overloads.
 */
#include "strings/strcat.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(StrCatTest, JoinsPiecesOfEveryKind) {
  const std::string s = "str";
  const char* c = "cstr";
  EXPECT_EQ(StrCat(s, c), "strcstr");
  // The explicit lengths keep the embedded NUL; a plain C string would end after "a".
  EXPECT_EQ(StrCat(StringPiece("a\0b", 3), "c"), std::string("a\0bc", 4));
  EXPECT_EQ(StrCat("1", "2", "3"), "123");
  EXPECT_EQ(StrCat("1", "2", "3", "4", "5", "6", "7", "8"), "12345678");
  // Eleven pieces select the variadic template, while the eight above still use a fixed overload.
  EXPECT_EQ(StrCat("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", s),
            "12345678910str");
  EXPECT_EQ(StrCat("", StringPiece()), "");
}

TEST(StrCatTest, Hex) {
  struct Case {
    uint64_t value;
    int width;
    const char* expected;
  } cases[] = {
      {255, 4, "00ff"},
      {0, 1, "0"},
      {0, 3, "000"},
      {0xABCDEF, 2, "abcdef"},
      {~uint64_t{0}, 16, "ffffffffffffffff"},
      {~uint64_t{0}, 1, "ffffffffffffffff"},
      {0x10, 1, "10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrCat("", strings::Hex(c.value, c.width)), c.expected) << c.value;
  }
}

TEST(StrAppendTest, AppendsInOrder) {
  std::string dest = "x";
  StrAppend(&dest, "a");
  StrAppend(&dest, "b", "c");
  StrAppend(&dest, "d", "e", "f");
  StrAppend(&dest, "g", "h", "i", "j");
  // Five pieces leave four defaulted gEmptyAlphaNum arguments, which must add nothing.
  StrAppend(&dest, "1", "2", "3", "4", "5");
  StrAppend(&dest, "1", "2", "3", "4", "5", "6", "7", "8", strings::Hex(9));
  EXPECT_EQ(dest, "xabcdefghij12345123456789");
  EXPECT_EQ(strings::gEmptyAlphaNum.size(), 0);
}

}  // namespace
