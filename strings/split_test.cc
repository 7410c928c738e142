/*
 * These tests pin down how a text is cut into pieces, from the delimiter classes up to the
 * functions callers use. A delimiter's Find locates the next cut, a Splitter walks the text with
 * it and may filter out empty pieces, and the result is read by iterating or by converting to a
 * container. Pieces are views, so the text or the Splitter that owns it must outlive them. The
 * split functions append to their output, with the key-value forms replacing it instead, which is
 * why many tests clear or prefill a container between calls.
 */
#include "strings/split.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using strings::delimiter::Literal;
using testing::ElementsAreArray;

// Copies the views into strings so that they can be matched against literals and printed when a
// test fails.
std::vector<std::string> Strings(const std::vector<StringPiece>& pieces) {
  std::vector<std::string> out;
  for (StringPiece p : pieces) out.push_back(p.ToString());
  return out;
}

// The literal is matched as a whole, from left to right, and the search goes on behind each match.
// In "aab" at "ab" the match starts at index 1 and leaves "a". In "aaa" at "aa" the first two
// bytes are used up and the last "a" is the only piece. An empty literal cuts after each byte.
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
    // Text and literal are strings with a stored length, so the row that splits at a NUL byte is
    // not cut short. The pieces view c.text and are copied before the row goes out of scope.
    EXPECT_THAT(Strings(SplitToStringPieces(c.text, Literal(c.literal))),
                ElementsAreArray(c.pieces))
        << "'" << c.text << "' at '" << c.literal << "'";
  }
}

TEST(SplitToStringPiecesTest, PiecesViewTheText) {
  // A named string keeps the viewed bytes alive and gives an address to compare with: the piece
  // must start one byte in, behind the blank.
  const std::string text = " word";
  const std::vector<StringPiece> pieces = SplitToStringPieces(text, Literal(" "));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].data(), text.data() + 1);
  EXPECT_EQ(pieces[0].size(), 4);
}

// Find returns a view of the delimiter inside the text, so its start ends one piece and its end
// begins the next. When there is no match, the view is empty and sits at the end of the text.
TEST(LiteralTest, Find) {
  const StringPiece text("a b");
  const Literal space(" ");
  EXPECT_EQ(space.Find(text, 0).data(), text.data() + 1);
  EXPECT_EQ(space.Find(text, 0).size(), 1);
  EXPECT_EQ(space.Find(text, 2).data(), text.end());
  EXPECT_EQ(space.Find(text, 2).size(), 0);
  // The inner parentheses are needed: without them the line would declare a function and not an
  // object.
  const Literal none((StringPiece()));
  // An empty literal matches with length 0 one byte past the search position. Searching from 1
  // gives 2, so a splitter always moves on and the piece in between has one byte.
  EXPECT_EQ(none.Find(text, 1).data(), text.data() + 2);
  EXPECT_EQ(none.Find(text, 1).size(), 0);
  EXPECT_EQ(none.Find(StringPiece("", 0), 0).size(), 0);
}

TEST(SplitterTest, KeepsEmptyPiecesWithoutFilter) {
  typedef strings::internal::Splitter<Literal> Split;
  // Four commas make five pieces, since the text before the first and after the last counts even
  // when empty.
  const std::vector<StringPiece> pieces = Split(",a,,b,", Literal(","));
  EXPECT_THAT(Strings(pieces), ElementsAreArray({"", "a", "", "b", ""}));
  // A non-null empty text is one empty piece; a null view has none.
  EXPECT_EQ(std::vector<StringPiece>(Split(StringPiece("", 0), Literal(","))).size(), 1u);
  EXPECT_EQ(std::vector<StringPiece>(Split(StringPiece(), Literal(","))).size(), 0u);
}

TEST(SplitterTest, IteratesRepeatablyAndComparesIterators) {
  const strings::internal::Splitter<Literal, strings::SkipEmpty> split("a  b c", Literal(" "));
  std::vector<std::string> first, second;
  // Two walks over one const splitter must agree, so an iterator may not change the state that the
  // splitter starts from.
  for (StringPiece p : split) first.push_back(p.ToString());
  for (StringPiece p : split) second.push_back(p.ToString());
  EXPECT_THAT(first, ElementsAreArray({"a", "b", "c"}));
  EXPECT_EQ(first, second);
  // The iterator steps through "a", "b" and "c". The empty piece between the two blanks is skipped
  // inside an increment, so three increments reach the end.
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

namespace {

using strings::SkipEmpty;
using strings::delimiter::AnyOf;
using strings::delimiter::FixedLength;
using strings::delimiter::LimitImpl;
using strings::delimiter::SingleChar;
using strings::internal::NoFilter;
using strings::internal::Splitter;
using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

// Reads a splitter through its iterators, not through its conversion operators. It takes a
// reference so that no copy is made here, because some tests check copying itself.
template <typename Split>
std::vector<std::string> Pieces(const Split& split) {
  std::vector<std::string> out;
  for (StringPiece p : split) out.push_back(p.ToString());
  return out;
}

TEST(DelimiterTest, EachDelimiterCutsAsDocumented) {
  typedef std::vector<std::string> V;
  // AnyOf cuts at any single byte of its set, unlike Literal, which needs the whole string. An
  // empty or null set cuts after each byte.
  EXPECT_EQ(Pieces(Splitter<AnyOf>("a,,b,", AnyOf(","))), V({"a", "", "b", ""}));
  EXPECT_EQ(Pieces(Splitter<AnyOf, SkipEmpty>("a,,b,", AnyOf(","))), V({"a", "b"}));
  EXPECT_EQ(Pieces(Splitter<AnyOf>("a;b,c", AnyOf(",;"))), V({"a", "b", "c"}));
  EXPECT_EQ(Pieces(Splitter<AnyOf>("abc", AnyOf(""))), V({"a", "b", "c"}));
  EXPECT_EQ(Pieces(Splitter<AnyOf>("abc", AnyOf(StringPiece()))), V({"a", "b", "c"}));
  EXPECT_EQ(Pieces(Splitter<AnyOf>(StringPiece("", 0), AnyOf(""))), V({""}));
  EXPECT_EQ(Pieces(Splitter<SingleChar>(",a", SingleChar(','))), V({"", "a"}));
  EXPECT_EQ(Pieces(Splitter<SingleChar>("a,", SingleChar(','))), V({"a", ""}));
  // The last piece may be shorter than the length. When the text divides evenly, as six bytes by 3
  // do, no empty piece follows.
  EXPECT_EQ(Pieces(Splitter<FixedLength>("abcdefgh", FixedLength(3))), V({"abc", "def", "gh"}));
  EXPECT_EQ(Pieces(Splitter<FixedLength>("abcdef", FixedLength(3))), V({"abc", "def"}));
  typedef LimitImpl<AnyOf> Limit;
  // The limit counts cuts, not pieces: 1 gives two pieces, and the last holds the rest with its
  // delimiters. 0 never cuts, and a limit above the number of delimiters changes nothing.
  EXPECT_EQ(Pieces(Splitter<Limit>("a,b,c", Limit(AnyOf(","), 1))), V({"a", "b,c"}));
  EXPECT_EQ(Pieces(Splitter<Limit>("a,b,c", Limit(AnyOf(","), 0))), V({"a,b,c"}));
  EXPECT_EQ(Pieces(Splitter<Limit>("a,b,c", Limit(AnyOf(","), 7))), V({"a", "b", "c"}));
}

TEST(DelimiterTest, NullAndEmptyTexts) {
  for (bool skip_empty : {false, true}) {
    // A text of length 0 with a non-null pointer is one empty piece, which the filter may drop. A
    // null view has no pieces with or without the filter.
    const size_t empty_pieces = skip_empty ? 0 : 1;
    std::vector<StringPiece> null_pieces, empty;
    SplitStringPieceToVector(StringPiece(), ",", &null_pieces, skip_empty);
    SplitStringPieceToVector(StringPiece("", 0), ",", &empty, skip_empty);
    EXPECT_EQ(null_pieces.size(), 0u);
    EXPECT_EQ(empty.size(), empty_pieces);
  }
}

TEST(DelimiterDeathTest, FixedLengthBelowOne) {
  // Building the delimiter is enough to fail the check, so a length of 0 never reaches a splitter,
  // where no piece could advance.
  EXPECT_DEATH(FixedLength(0), "Check failed: length > 0 ");
}

TEST(SplitterTest, CopyOfALimitedSplitterKeepsItsLimit) {
  typedef LimitImpl<AnyOf> Limit;
  // A limiting delimiter has to count the cuts it has made. A copy must start with the full limit
  // of 1, or it would give a different number of pieces than its source.
  const Splitter<Limit> split("a,b,c", Limit(AnyOf(","), 1));
  const Splitter<Limit> copy(split);
  EXPECT_THAT(Pieces(copy), ElementsAre("a", "b,c"));
  // Skipped empty pieces count against the limit too, in the copy as well.
  const Splitter<Limit, SkipEmpty> skipping(",,a,b", Limit(AnyOf(","), 2));
  // The two leading commas use up both cuts, and the empty pieces they make are dropped. What
  // remains is "a,b" with its comma uncut.
  EXPECT_THAT(Pieces(skipping), ElementsAre("a,b"));
  EXPECT_THAT(Pieces(Splitter<Limit, SkipEmpty>(skipping)), ElementsAre("a,b"));
}

TEST(SplitterTest, OwnedTextSurvivesInTheCopy) {
  // Built from a temporary string, the splitter must hold the text itself. The heap object lets
  // the test destroy the source while the copy lives on.
  std::unique_ptr<Splitter<AnyOf>> split(
      new Splitter<AnyOf>(std::string("left,right"), AnyOf(",")));
  const Splitter<AnyOf> copy(*split);
  // The address is taken before the source is destroyed and is only compared afterwards, never
  // read through. It must differ from the copy's, which shows that the copy views its own bytes.
  const char* const original = split->begin()->data();
  split.reset();
  const std::vector<StringPiece> pieces = copy;
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_NE(pieces[0].data(), original);
  EXPECT_EQ(pieces[0], "left");
  EXPECT_EQ(pieces[1], "right");
  // A holder that owned its text hands it over.
  strings::internal::ConvertibleToStringPiece holder(std::string("x y"));
  // Passing a pointer to the holder lets the splitter take the string from it. The holder is left
  // with a null value, so it must not be used as the text afterwards.
  const Splitter<AnyOf> from_holder(&holder, AnyOf(" "));
  EXPECT_EQ(holder.value().data(), nullptr);
  EXPECT_THAT(Pieces(from_holder), ElementsAre("x", "y"));
}

TEST(SplitterTest, IteratorsCompareByContent) {
  const std::string a = "p,q", b = "p,q";
  const Splitter<AnyOf> x(a, AnyOf(",")), y(b, AnyOf(","));
  EXPECT_TRUE(x.begin() == y.begin());  // different bytes, same content
  auto it = x.begin();
  ++it;
  EXPECT_TRUE(it != y.begin());
  ++it;
  // Iterators of two different splitters are equal once both have run out, just as they are when
  // their current pieces match.
  EXPECT_TRUE(it == y.end());
}

TEST(SplitterTest, ConvertsIntoEachContainer) {
  typedef Splitter<AnyOf, SkipEmpty> Split;
  // The target type picks the conversion: a vector keeps order and duplicates, and a set merges
  // them.
  const std::vector<std::string> strings = Split("b a b", AnyOf(" "));
  EXPECT_THAT(strings, ElementsAre("b", "a", "b"));
  const std::set<std::string> set = Split("b a b", AnyOf(" "));
  EXPECT_THAT(set, ElementsAre("a", "b"));
  const __gnu_cxx::hash_set<std::string> hash_set = Split("b a b", AnyOf(" "));
  EXPECT_THAT(hash_set, UnorderedElementsAre("a", "b"));
  typedef __gnu_cxx::hash_map<std::string, std::string> Map;
  // For a map the pieces are taken in pairs as key and value. A key left over at the end gets an
  // empty value, as "r" does.
  EXPECT_THAT(Map(Split("p q r", AnyOf(" "))), UnorderedElementsAre(Pair("p", "q"), Pair("r", "")));
  // A later pair replaces the value of an earlier one with the same key. In the next line the last
  // "a" has no value, and it leaves the stored "b" untouched.
  EXPECT_THAT(Map(Split("a b a c", AnyOf(" "))), UnorderedElementsAre(Pair("a", "c")));
  EXPECT_THAT(Map(Split("a b a", AnyOf(" "))), UnorderedElementsAre(Pair("a", "b")));
}

// Converting builds a new container, while AppendSplit adds to one that exists. For a map, adding
// also replaces: "a" goes from "x" to "1", and "k", which is not in the text, keeps its value.
TEST(AppendSplitTest, KeepsWhatTheOutputHeld) {
  typedef Splitter<AnyOf, SkipEmpty> Split;
  std::vector<std::string> vec = {"x", "y"};
  AppendSplit(&vec, Split("a b", AnyOf(" ")));
  EXPECT_THAT(vec, ElementsAre("x", "y", "a", "b"));
  std::set<std::string> set = {"a"};
  AppendSplit(&set, Split("a b", AnyOf(" ")));
  EXPECT_THAT(set, ElementsAre("a", "b"));
  __gnu_cxx::hash_map<std::string, std::string> map;
  map["a"] = "x";
  map["k"] = "v";
  AppendSplit(&map, Split("a 1 b", AnyOf(" ")));
  EXPECT_THAT(map, UnorderedElementsAre(Pair("a", "1"), Pair("b", ""), Pair("k", "v")));
}

TEST(BytesEqualTest, EveryLengthAndDifferingByte) {
  // The lengths lie on and next to multiples of 8 and 16, where a comparison working in blocks
  // would pass from whole blocks to a remainder. Length 0 must compare equal, and the inner loop
  // does not run for it.
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 79, 80, 81, 200}) {
    std::string a(n, 'q');
    // The pattern repeats after 23 bytes, so bytes 8 or 16 apart differ, and comparing the wrong
    // offsets would be noticed.
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i % 23);
    const std::string b = a;
    EXPECT_TRUE(BytesEqual(a.data(), b.data(), n)) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string c = a;
      // Flipping one bit makes exactly one byte differ, and each position is tried in turn, so a
      // byte left out of the comparison fails the test.
      c[at] ^= 0x40;
      EXPECT_FALSE(BytesEqual(a.data(), c.data(), n)) << n << " at " << at;
    }
  }
}

// ---- Split functions ----

TEST(SplitFunctionsTest, VectorForms) {
  // The output is cleared between calls because both functions append. They differ only in empty
  // pieces: the same text gives three pieces with one and five with the other, and an empty text
  // gives none or one.
  std::vector<std::string> out;
  SplitStringUsing("a,b,,c,", ",", &out);
  EXPECT_THAT(out, ElementsAre("a", "b", "c"));
  out.clear();
  SplitStringAllowEmpty("a,b,,c,", ",", &out);
  EXPECT_THAT(out, ElementsAre("a", "b", "", "c", ""));
  out.clear();
  SplitStringAllowEmpty("", ",", &out);
  EXPECT_THAT(out, ElementsAre(""));
  out.clear();
  SplitStringUsing("", ",", &out);
  EXPECT_TRUE(out.empty());
  // The cast gives both entries the type const char*, which the braced list needs to be deduced. A
  // null delimiter string acts like an empty one and cuts after each byte.
  for (const char* none : {"", static_cast<const char*>(nullptr)}) {
    out.clear();
    SplitStringUsing("abc", none, &out);
    EXPECT_THAT(out, ElementsAre("a", "b", "c"));
  }
  out = {"old"};
  SplitStringUsing("n e", " ", &out);
  EXPECT_THAT(out, ElementsAre("old", "n", "e"));
  const std::string text = "v w";
  // The views point into the named string, so the second one starts at its byte 2 and no text is
  // copied.
  std::vector<StringPiece> views;
  SplitStringPieceToVector(text, " ", &views, true);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].data(), text.data() + 2);
}

TEST(SplitFunctionsTest, SetAndMapForms) {
  std::set<std::string> set = {"b"};
  SplitStringToSetUsing("a b  b", " ", &set);
  EXPECT_THAT(set, ElementsAre("a", "b"));
  __gnu_cxx::hash_set<std::string> hash_set;
  SplitStringToHashsetUsing("a,b,a", ",", &hash_set);
  EXPECT_THAT(hash_set, UnorderedElementsAre("a", "b"));
  __gnu_cxx::hash_map<std::string, std::string> map;
  SplitStringToHashmapUsing("a 1 b 2 c", " ", &map);
  EXPECT_THAT(map, UnorderedElementsAre(Pair("a", "1"), Pair("b", "2"), Pair("c", "")));
  map.clear();
  // The key is present before the call with another value, and the split must replace it.
  map["b"] = "x";
  SplitStringToHashmapUsing("a 1 b 2", " ", &map);
  EXPECT_THAT(map, UnorderedElementsAre(Pair("a", "1"), Pair("b", "2")));
}

TEST(SplitFunctionsTest, NPieces) {
  struct Case {
    // The most pieces wanted, the last of which keeps the rest uncut. 0 means no limit, while a
    // negative number acts like 1.
    int n;
    std::vector<std::string> pieces;
  } cases[] = {
      {2, {"a", "b,c"}}, {1, {"a,b,c"}}, {-3, {"a,b,c"}}, {0, {"a", "b", "c"}},
      {3, {"a", "b", "c"}}, {5, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    SplitStringIntoNPiecesAllowEmpty("a,b,c", ",", c.n, &out);
    EXPECT_EQ(out, c.pieces) << c.n;
  }
  std::vector<std::string> out;
  // Empty pieces count towards the limit: the first comma makes the empty piece, and the rest,
  // ",x", is the second.
  SplitStringIntoNPiecesAllowEmpty(",,x", ",", 2, &out);
  EXPECT_THAT(out, ElementsAre("", ",x"));
}

TEST(SplitFunctionsTest, KeyValues) {
  std::string key;
  std::vector<std::string> values;
  // The second argument is a set of characters. The key ends at the first of them, and the whole
  // run " = " is passed over before the values are split.
  EXPECT_TRUE(SplitStringIntoKeyValues("key = x y", "= ", " ", &key, &values));
  EXPECT_EQ(key, "key");
  EXPECT_THAT(values, ElementsAre("x", "y"));
  // Without a key delimiter the call fails and empties both outputs, so nothing is left from the
  // call above. When only the value is absent, as in "key=" below, the key is still stored.
  EXPECT_FALSE(SplitStringIntoKeyValues("key", "=", " ", &key, &values));
  EXPECT_EQ(key, "");
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(SplitStringIntoKeyValues("key=", "=", " ", &key, &values));
  EXPECT_EQ(key, "key");
  EXPECT_FALSE(SplitStringIntoKeyValues("k= ,", "=", " ,", &key, &values));  // no value left
  // An empty set of value delimiters takes the rest as one value, blank included. An empty key
  // delimiter, by contrast, always fails in this test's last key-value call.
  EXPECT_TRUE(SplitStringIntoKeyValues("k=a b", "=", "", &key, &values));
  EXPECT_THAT(values, ElementsAre("a b"));
  EXPECT_FALSE(SplitStringIntoKeyValues("k=v", "", " ", &key, &values));

  std::vector<std::pair<std::string, std::string>> pairs;
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("a=1,b=2", "=", ",", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "1"), Pair("b", "2")));
  // The vector is refilled on each call. A part that is no pair makes the result false but still
  // adds an entry with two empty strings, so entries stay in step with the parts.
  EXPECT_FALSE(SplitStringIntoKeyValuePairs("a=1,b", "=", ",", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "1"), Pair("", "")));
  EXPECT_FALSE(SplitStringIntoKeyValuePairs("", "=", "", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("", "")));
  // Empty parts are skipped here, so a text of delimiters alone succeeds with no pairs.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs(",,", "=", ",", &pairs));
  EXPECT_TRUE(pairs.empty());
}

// A backslash before a delimiter or another backslash is removed and the next byte kept as text:
// a\,b becomes "a,b". Before other bytes, and at the end of the text, the backslash stays. Escapes
// are resolved while cutting, so in a\\,b the comma still cuts.
TEST(SplitFunctionsTest, WithEscaping) {
  const strings::CharSet comma(",");
  struct Case {
    std::string text;
    std::vector<std::string> dropping;
    std::vector<std::string> allowing;
  } cases[] = {
      {"a\\,b,c", {"a,b", "c"}, {"a,b", "c"}},
      {"a\\\\,b", {"a\\", "b"}, {"a\\", "b"}},
      {"a\\nb", {"a\\nb"}, {"a\\nb"}},
      {"ab\\", {"ab\\"}, {"ab\\"}},
      {"", {}, {""}},
      {",", {}, {"", ""}},
      {",a,,", {"a"}, {"", "a", "", ""}},
  };
  for (const Case& c : cases) {
    // Only the first vector is prefilled, to show that the call appends. The comparison below
    // skips that entry.
    std::vector<std::string> dropping = {"kept"}, allowing;
    SplitStringWithEscaping(c.text, comma, &dropping);
    SplitStringWithEscapingAllowEmpty(c.text, comma, &allowing);
    EXPECT_EQ(std::vector<std::string>(dropping.begin() + 1, dropping.end()), c.dropping)
        << c.text;
    EXPECT_EQ(allowing, c.allowing) << c.text;
  }
  std::set<std::string> set;
  // The comma after the backslash belongs to the piece and the one after it cuts, so the text
  // gives "b", "a," and "b" again.
  SplitStringWithEscapingToSet("b,a\\,,b", comma, &set);
  EXPECT_THAT(set, ElementsAre("a,", "b"));
  __gnu_cxx::hash_set<std::string> hash_set;
  SplitStringWithEscapingToHashset("b,,b", comma, &hash_set);
  EXPECT_THAT(hash_set, ElementsAre("b"));
}

TEST(SplitFunctionsDeathTest, BackslashIsNoDelimiter) {
  std::vector<std::string> out;
  // A backslash cannot both escape and delimit, so a set holding it dies even when the text has
  // none. The pattern is escaped twice, for C++ and for the regular expression: eight backslashes
  // match two in the message, and four match one.
  EXPECT_DEATH(SplitStringWithEscaping("a", strings::CharSet(",\\"), &out),
               "Check failed: !delimiters.Test\\('\\\\\\\\'\\) \\\\ is not allowed as a "
               "delimiter.");
}

}  // namespace
