#include "strings/escaping.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(CEscapeTest, HexEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\n\r\t\"'\\", "\\n\\r\\t\\\"\\'\\\\"},
      {std::string("\x01" "a", 2), "\\x01\\x61"},
      {std::string("\x01" "g", 2), "\\x01g"},
      {"\x01" "ab", "\\x01\\x61\\x62"},  // the escaped digit escapes the next one
      {"\x01 a", "\\x01 a"},
      {"\n1", "\\n1"},  // two-character escapes cannot be extended
      {std::string("\0F", 2), "\\x00\\x46"},
      {"\x7f\x80\xff~", "\\x7f\\x80\\xff~"},
  };
  for (const Case& c : cases) EXPECT_EQ(strings::CHexEscape(c.in), c.out) << c.in;
}

TEST(CEscapeTest, OctalAndUtf8SafeForms) {
  const std::string in = "\x01" "1\xc3\xa9\n";
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), false, false),
            "\\0011\\303\\251\\n");
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), true, true),
            "\\x01\\x31\xc3\xa9\\n");
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), false, true),
            "\\0011\xc3\xa9\\n");
}

}  // namespace
