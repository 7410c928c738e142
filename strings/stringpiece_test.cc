#include "strings/stringpiece.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "strings/util.h"

namespace {

const StringPiece::size_type npos = StringPiece::npos;

TEST(StringPieceTest, ConstructionAndViews) {
  StringPiece none;
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0);
  const char* c = "hello";
  EXPECT_EQ(StringPiece(c).size(), 5);
  std::string s("a\0b", 3);
  EXPECT_EQ(StringPiece(s).size(), 3);
  EXPECT_EQ(StringPiece(s).data(), s.data());

  StringPiece hello(c);
  EXPECT_EQ(StringPiece(hello, 2), "llo");
  EXPECT_EQ(StringPiece(hello, 5).size(), 0);
  EXPECT_EQ(StringPiece(hello, 1, 2), "el");
  EXPECT_EQ(StringPiece(hello, 3, 100), "lo");
  EXPECT_EQ(npos, 0xFFFFFFFFu);
}

TEST(StringPieceTest, Substr) {
  StringPiece text("abcd");
  EXPECT_EQ(text.substr(1, 2), "bc");
  EXPECT_EQ(text.substr(2), "cd");
  StringPiece past = text.substr(10, 5);
  EXPECT_EQ(past.size(), 0);
  EXPECT_EQ(past.data(), text.data() + 4);
}

TEST(StringPieceTest, CopyAppendConsume) {
  StringPiece text("abcdef");
  std::string out = "xyz";
  text.CopyToString(&out);
  EXPECT_EQ(out, "abcdef");
  StringPiece().CopyToString(&out);
  EXPECT_EQ(out, "");
  out = "x";
  StringPiece("yz").AppendToString(&out);
  StringPiece().AppendToString(&out);
  EXPECT_EQ(out, "xyz");

  char buf[8] = "-------";
  EXPECT_EQ(text.copy(buf, 3, 4), 2u);
  EXPECT_EQ(std::string(buf, 3), "ef-");
  EXPECT_EQ(text.copy(buf, 3, 6), 0u);

  StringPiece v("prefix.body.suffix");
  EXPECT_FALSE(v.Consume("body"));
  EXPECT_TRUE(v.Consume("prefix."));
  EXPECT_FALSE(v.ConsumeFromEnd("prefix"));
  EXPECT_TRUE(v.ConsumeFromEnd(".suffix"));
  EXPECT_EQ(v, "body");
  EXPECT_TRUE(v.Consume(""));
  EXPECT_EQ(v, "body");
}

TEST(StringPieceTest, ComparisonAndStream) {
  EXPECT_TRUE(StringPiece("abc") == std::string("abc"));
  EXPECT_TRUE(StringPiece() == StringPiece(""));
  EXPECT_TRUE(StringPiece("ab") < StringPiece("abc"));
  EXPECT_TRUE(StringPiece("abd") > StringPiece("abc"));
  EXPECT_TRUE(StringPiece("\xff") > StringPiece("a"));  // unsigned bytes
  std::ostringstream o;
  o.width(10);
  o << StringPiece("ab\0c", 4);
  EXPECT_EQ(o.str(), std::string("ab\0c", 4));
}

// Position searches: text, operation, argument, pos, expected.
struct SearchCase {
  const char* text;
  const char* op;
  StringPiece arg;
  StringPiece::size_type pos;
  StringPiece::size_type expected;
};

StringPiece::size_type RunSearch(const SearchCase& c) {
  const StringPiece t(c.text);
  const std::string op = c.op;
  const char ch = c.arg.empty() ? '\0' : c.arg[0];
  if (op == "find") return t.find(c.arg, c.pos);
  if (op == "findc") return t.find(ch, c.pos);
  if (op == "rfind") return t.rfind(c.arg, c.pos);
  if (op == "rfindc") return t.rfind(ch, c.pos);
  if (op == "first_of") return t.find_first_of(c.arg, c.pos);
  if (op == "first_not_of") return t.find_first_not_of(c.arg, c.pos);
  if (op == "first_not_ofc") return t.find_first_not_of(ch, c.pos);
  if (op == "last_of") return t.find_last_of(c.arg, c.pos);
  if (op == "last_not_of") return t.find_last_not_of(c.arg, c.pos);
  if (op == "last_not_ofc") return t.find_last_not_of(ch, c.pos);
  ADD_FAILURE() << "unknown op " << op;
  return 0;
}

TEST(StringPieceTest, Searches) {
  const SearchCase cases[] = {
      // Empty needles and empty views.
      {"", "find", "", 0, 0},
      {"", "find", "", 1, npos},
      {"abc", "find", "", 3, 3},
      {"abc", "find", "", 4, npos},
      {"", "find", "a", 0, npos},
      {"abc", "rfind", "", npos, 3},
      {"abc", "rfind", "", 1, 1},
      {"", "rfind", "", npos, 0},
      // Substring searches.
      {"abcabc", "find", "bc", 0, 1},
      {"abcabc", "find", "bc", 2, 4},
      {"abcabc", "find", "bc", 5, npos},
      {"abcabc", "find", "abcabcd", 0, npos},
      {"aaab", "find", "aab", 0, 1},
      {"abcabc", "rfind", "bc", npos, 4},
      {"abcabc", "rfind", "bc", 3, 1},
      {"abcabc", "rfind", "bc", 0, npos},
      {"abcabc", "rfind", "abc", 0, 0},
      {"ab", "rfind", "abc", npos, npos},
      // Single bytes.
      {"abcabc", "findc", "c", 0, 2},
      {"abcabc", "findc", "c", 3, 5},
      {"abcabc", "findc", "c", 6, npos},
      {"", "findc", "c", 0, npos},
      {"abcabc", "rfindc", "a", npos, 3},
      {"abcabc", "rfindc", "a", 2, 0},
      {"abcabc", "rfindc", "z", npos, npos},
      {"", "rfindc", "a", npos, npos},
      // Byte sets.
      {"hello world", "first_of", "ow", 0, 4},
      {"hello world", "first_of", "ow", 5, 6},
      {"hello world", "first_of", "o", 5, 7},
      {"hello world", "first_of", "", 0, npos},
      {"hello world", "first_of", "xyz", 0, npos},
      {"hello world", "first_of", "ow", 11, npos},
      {"", "first_of", "ab", 0, npos},
      {"hello world", "last_of", "ol", npos, 9},
      {"hello world", "last_of", "ol", 8, 7},
      {"hello world", "last_of", "h", 0, 0},
      {"hello world", "last_of", "", npos, npos},
      {"aabba", "first_not_of", "", 5, 0},
      {"aabba", "first_not_of", "ab", 0, npos},
      {"aabba", "first_not_of", "a", 0, 2},
      {"aabbac", "first_not_of", "ab", 1, 5},
      {"aabba", "first_not_of", "ab", 9, npos},
      {"", "first_not_of", "", 0, npos},
      {"aabba", "first_not_ofc", "a", 3, 3},
      {"aabba", "first_not_ofc", "a", 4, npos},
      {"aabba", "last_not_of", "", npos, 4},
      {"aabba", "last_not_of", "", 2, 2},
      {"aabba", "last_not_of", "a", npos, 3},
      {"cabba", "last_not_of", "ab", npos, 0},
      {"aabba", "last_not_of", "ab", npos, npos},
      {"", "last_not_of", "", npos, npos},
      {"aabba", "last_not_ofc", "b", 3, 1},
      {"bbb", "last_not_ofc", "b", npos, npos},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(RunSearch(c), c.expected) << c.op << "(\"" << c.arg << "\", " << c.pos
                                  << ") in \"" << c.text << "\"";
  }
  EXPECT_TRUE(StringPiece("abc").contains("bc"));
  EXPECT_TRUE(StringPiece("abc").contains(""));
  EXPECT_FALSE(StringPiece("abc").contains("cb"));
}

TEST(StringPieceTest, SearchesHandleHighBytesAndNul) {
  const StringPiece t("a\0\xff" "b", 4);
  EXPECT_EQ(t.find('\0'), 1u);
  EXPECT_EQ(t.find_first_of(StringPiece("\xff\0", 2)), 1u);
  EXPECT_EQ(t.find_last_of(StringPiece("\xfe\xff", 2)), 2u);
}

TEST(StringPieceTest, HashIsSeededBytesHashAvoidingAllOnes) {
  __gnu_cxx::hash<StringPiece> hasher;
  EXPECT_EQ(hasher(StringPiece()), kStringHashSeed);
  EXPECT_EQ(hasher("ab"), HashBytes32("ab", 2, kStringHashSeed));
  EXPECT_EQ(hasher(StringPiece("ab")), hasher(std::string("ab")));
  // These bytes hash to all ones, which the hasher never returns.
  ASSERT_EQ(HashBytes32("1JTeq5", 6, kStringHashSeed), 0xFFFFFFFFu);
  EXPECT_EQ(hasher("1JTeq5"), 0xFFFFFFFEu);
}

TEST(StringPieceDeathTest, SizeTooBigIsFatal) {
  EXPECT_DEATH(StringPiece::LogFatalSizeTooBig(5000000000u, "test"),
               "F/native: stringpiece.cc:[0-9]+ size too big: 5000000000 details: test");
}

}  // namespace
