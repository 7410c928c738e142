#include "strings/split.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using strings::delimiter::Literal;
using testing::ElementsAreArray;

std::vector<std::string> Strings(const std::vector<StringPiece>& pieces) {
  std::vector<std::string> out;
  for (StringPiece p : pieces) out.push_back(p.ToString());
  return out;
}

TEST(SplitToStringPiecesTest, DropsEmptyPieces) {
  struct Case {
    std::string text;
    std::string literal;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", " ", {}},
      {" ", " ", {}},
      {"   ", " ", {}},
      {"word", " ", {"word"}},
      {" one  two ", " ", {"one", "two"}},
      {"one two", " ", {"one", "two"}},
      {"xabyab", "ab", {"x", "y"}},
      {"aab", "ab", {"a"}},
      {"abababx", "ab", {"x"}},
      {"aaa", "aa", {"a"}},  // occurrences never overlap
      {"abc", "", {"a", "b", "c"}},
      {"", "", {}},
      {std::string("a\0b", 3), std::string("\0", 1), {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Strings(SplitToStringPieces(c.text, Literal(c.literal))),
                ElementsAreArray(c.pieces))
        << "'" << c.text << "' at '" << c.literal << "'";
  }
}

TEST(SplitToStringPiecesTest, PiecesViewTheText) {
  const std::string text = " word";
  const std::vector<StringPiece> pieces = SplitToStringPieces(text, Literal(" "));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].data(), text.data() + 1);
  EXPECT_EQ(pieces[0].size(), 4);
}

TEST(LiteralTest, Find) {
  const StringPiece text("a b");
  const Literal space(" ");
  EXPECT_EQ(space.Find(text, 0).data(), text.data() + 1);
  EXPECT_EQ(space.Find(text, 0).size(), 1);
  EXPECT_EQ(space.Find(text, 2).data(), text.end());
  EXPECT_EQ(space.Find(text, 2).size(), 0);
  const Literal none((StringPiece()));
  EXPECT_EQ(none.Find(text, 1).data(), text.data() + 2);
  EXPECT_EQ(none.Find(text, 1).size(), 0);
  EXPECT_EQ(none.Find(StringPiece("", 0), 0).size(), 0);
}

TEST(SplitterTest, KeepsEmptyPiecesWithoutFilter) {
  typedef strings::internal::Splitter<Literal> Split;
  const std::vector<StringPiece> pieces = Split(",a,,b,", Literal(","));
  EXPECT_THAT(Strings(pieces), ElementsAreArray({"", "a", "", "b", ""}));
  // A non-null empty text is one empty piece; a null view has none.
  EXPECT_EQ(std::vector<StringPiece>(Split(StringPiece("", 0), Literal(","))).size(), 1u);
  EXPECT_EQ(std::vector<StringPiece>(Split(StringPiece(), Literal(","))).size(), 0u);
}

TEST(SplitterTest, IteratesRepeatablyAndComparesIterators) {
  const strings::internal::Splitter<Literal, strings::SkipEmpty> split("a  b c", Literal(" "));
  std::vector<std::string> first, second;
  for (StringPiece p : split) first.push_back(p.ToString());
  for (StringPiece p : split) second.push_back(p.ToString());
  EXPECT_THAT(first, ElementsAreArray({"a", "b", "c"}));
  EXPECT_EQ(first, second);
  auto it = split.begin();
  EXPECT_TRUE(it == split.begin());
  ++it;
  EXPECT_TRUE(it != split.begin());
  EXPECT_TRUE(it != split.end());
  ++it;
  ++it;
  EXPECT_TRUE(it == split.end());
}

}  // namespace
