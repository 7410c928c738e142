/*
 * Checks the string utilities against small literal inputs whose results can be worked out by
 * hand. Pointer results are turned into offsets, through Off or by subtracting the text's start,
 * so that a failure prints a position instead of an address. Functions with many edge cases run
 * through a table of rows, and the loops stream the row's input into the failure message. The
 * tests share no state and can run in any order; inside a test, though, strings, cursors and FILE
 * positions carry over from one expectation to the next.
 */
#include "strings/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(MemmatchTest, FindsFirstOccurrence) {
  // Seven bytes, so a three-byte needle can start no later than offset 4 and a four-byte one no
  // later than 3. "bab" and "abab" match exactly there, which catches a search loop that stops one
  // start too early.
  const std::string hay = "abaabab";
  struct Case {
    const char* needle;
    int expected;  // offset, or -1 for null
  } cases[] = {
      {"", 0}, {"a", 0}, {"bab", 4} /* last possible start */, {"ab", 0}, {"aab", 2}, {"bab", 4}, {"abab", 3},
      {"abaababx", -1}  /* longer than the haystack */, {"bb", -1}, {"b", 1},
  };
  for (const Case& c : cases) {
    const char* hit = memmatch(hay.data(), hay.size(), c.needle, strlen(c.needle));
    EXPECT_EQ(hit == nullptr ? -1 : hit - hay.data(), c.expected) << c.needle;
  }
}

TEST(HashBytes32Test, KnownValues) {
  const uint32_t s = kStringHashSeed;
  EXPECT_EQ(kStringHashSeed, 0x12B9B0A1u);
  EXPECT_EQ(HashBytes32("", 0, s), s);
  // The byte has to be read as unsigned: sign extension would feed 0xFFFFFFFF into the product
  // instead of 0xFF. A lone byte uses the same two multipliers as a first pair would.
  EXPECT_EQ(HashBytes32("\xff", 1, s), s * 0x10001u ^ 0xFFu * 0x10033u);
  // One pair, then a leftover byte with the next primes.
  const uint32_t pair = s * 0x10001u ^ (uint32_t{'a'} + 256u * 'b') * 0x10033u;
  // The first byte of a pair is the low one: 'a' + 256 * 'b'.
  EXPECT_EQ(HashBytes32("ab", 2, s), pair);
  EXPECT_EQ(HashBytes32("abc", 3, s), pair * 0x10003u ^ uint32_t{'c'} * 0x1003Fu);
  // After 16 pairs the prime indices wrap around.
  const std::string long_text(40, 'z');
  uint32_t h = s;
  static const uint32_t P[16] = {0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B,
                                 0x1002B, 0x1002D, 0x10033, 0x1003F, 0x10049, 0x10051,
                                 0x1005D, 0x10061, 0x1006F, 0x10073};
  // Forty bytes make 20 pairs. Pair k multiplies the hash by P[k % 16] and the data by the prime
  // eight places further on, so pair 16 uses P[0] and P[8] again, just as pair 0 did. 'z' * 257 is
  // the pair "zz", that is 'z' + 256 * 'z'.
  for (int k = 0; k < 20; ++k) h = h * P[k % 16] ^ (uint32_t{'z'} * 257u) * P[(k + 8) % 16];
  EXPECT_EQ(HashBytes32(long_text.data(), long_text.size(), s), h);
}

// Offset of a result in its text, -1 for null.
template <typename P>
long Off(const char* text, P* hit) {
  // hit must point into text or just past its last character, since subtracting pointers into
  // different arrays is undefined. The null test comes first for the same reason.
  return hit == nullptr ? -1 : static_cast<const char*>(hit) - text;
}

TEST(UtilPrefixSuffixTest, Tests) {
  const char* s = "HelloWorld";
  EXPECT_EQ(Off(s, strnprefix(s, 10, "Hello", 5)), 5);
  EXPECT_EQ(strnprefix(s, 10, "hello", 5), nullptr);
  // The length rules, not the memory: "Hello" is there to be read, but only three bytes of it
  // belong to str.
  EXPECT_EQ(strnprefix(s, 3, "Hello", 5), nullptr);
  EXPECT_EQ(Off(s, strncaseprefix(s, 10, "hELLO", 5)), 5);
  EXPECT_EQ(Off(s, strcasesuffix(s, "WORLD")), 5);
  // An empty suffix matches at the terminating NUL, offset 10, which is distinct from the null
  // that means no match.
  EXPECT_EQ(Off(s, strcasesuffix(s, "")), 10);
  // A suffix longer than the string must give null without stepping back before the string's
  // start.
  EXPECT_EQ(strcasesuffix("ld", "World"), nullptr);
  EXPECT_EQ(Off(s, strnsuffix(s, 10, "World", 5)), 5);
  EXPECT_EQ(strnsuffix(s, 10, "world", 5), nullptr);
  EXPECT_EQ(Off(s, strncasesuffix(s, 10, "world", 5)), 5);
  // Only "Hello" counts here, so the suffix starts at 5 - 3 = 2.
  EXPECT_EQ(Off(s, strncasesuffix(s, 5, "LLO", 3)), 2);

  // 0x7F is the highest ASCII value, so it passes here, while IsPrint below rejects it as a
  // control character.
  EXPECT_TRUE(IsAscii("abc\x7f", 4));
  EXPECT_FALSE(IsAscii("ab\x80", 3));
  EXPECT_TRUE(IsAscii("", 0));
  EXPECT_TRUE(strings::IsPrint(" ~"));
  EXPECT_FALSE(strings::IsPrint("a\tb"));
  EXPECT_FALSE(strings::IsPrint("\x7f"));
  EXPECT_TRUE(strings::IsPrint(""));
  EXPECT_TRUE(OnlyWhitespace(" \t\n\v\f\r"));
  EXPECT_TRUE(OnlyWhitespace(""));
  EXPECT_FALSE(OnlyWhitespace(" x "));
  // The explicit length makes this a view of one NUL byte, which is not whitespace. Without it the
  // literal would be measured as empty and the answer would be true.
  EXPECT_FALSE(OnlyWhitespace(StringPiece("\0", 1)));

  const char* id = "_a1 b";
  EXPECT_EQ(Off(id, AdvanceIdentifier(id)), 3);
  EXPECT_EQ(AdvanceIdentifier("1a"), nullptr);
  EXPECT_EQ(AdvanceIdentifier(""), nullptr);
  EXPECT_TRUE(IsIdentifier("_a1"));
  // AdvanceIdentifier accepts an identifier followed by other text; IsIdentifier needs the
  // identifier to reach the end of the string, so one trailing blank fails it.
  EXPECT_FALSE(IsIdentifier("_a1 "));
  EXPECT_FALSE(IsIdentifier("a-b"));
  EXPECT_FALSE(IsIdentifier(""));
}

TEST(UtilSearchTest, BoundedAndCaseless) {
  const char* hay = "abcABCabc";
  EXPECT_EQ(Off(hay, strnstr(hay, "ABC", 9)), 3);
  // "ABC" fills offsets 3 to 5, so six bytes are the smallest bound that finds it.
  EXPECT_EQ(Off(hay, strnstr(hay, "ABC", 6)), 3);
  EXPECT_EQ(strnstr(hay, "ABC", 5), nullptr);  // must lie wholly within
  EXPECT_EQ(Off(hay, strnstr(hay, "", 0)), 0);
  EXPECT_EQ(strnstr("ab", "abc", 100), nullptr);  // the haystack ends at its NUL
  EXPECT_EQ(Off(hay, gstrcasestr(hay, "cab")), 2);
  EXPECT_EQ(gstrcasestr(hay, "abd"), nullptr);
  // The match covers offsets 1 to 3 and needs a bound of at least 4.
  EXPECT_EQ(Off(hay, gstrncasestr(hay, "BCA", 5)), 1);
  EXPECT_EQ(gstrncasestr(hay, "BCA", 3), nullptr);

  const char* kv = "x=1 Key=Value key=value";
  // The '=' at offset 1 follows "x", not "key", so the search must go on to the one at offset 7.
  // The result is the start of the prefix, 7 - 3 = 4.
  EXPECT_EQ(Off(kv, gstrncasestr_split(kv, "key", '=', "VALUE", strlen(kv))), 4);
  // "Key=Value" ends with the byte at offset 12, so a bound of 12 cuts off its last letter and 13
  // is the first that suffices.
  EXPECT_EQ(gstrncasestr_split(kv, "key", '=', "VALUE", 12), nullptr);
  EXPECT_EQ(Off(kv, gstrncasestr_split(kv, "key", '=', "VALUE", 13)), 4);
  // With no prefix the match starts at the separator itself.
  EXPECT_EQ(Off(kv, gstrncasestr_split(kv, nullptr, '=', "1", strlen(kv))), 1);
  EXPECT_EQ(Off(kv, gstrncasestr_split(kv, "", '=', nullptr, strlen(kv))), 1);
  EXPECT_EQ(gstrncasestr_split(kv, "y", '#', "", strlen(kv)), nullptr);

  const char* text = "The Quick-Brown fox";
  EXPECT_EQ(Off(text, strcasestr_alnum(text, "quickbrown")), 4);
  // The needle reduces to "kbr", which matches the k at 8, then B and r at 10 and 11 with the
  // hyphen skipped.
  EXPECT_EQ(Off(text, strcasestr_alnum(text, "k b-r")), 8);
  // A needle without letters or digits reduces to the empty one and matches at the start.
  EXPECT_EQ(Off(text, strcasestr_alnum(text, "--")), 0);
  EXPECT_EQ(strcasestr_alnum(text, "foxes"), nullptr);
  // Only punctuation and blanks are skipped; the letters of "Brown" still stand between the two
  // words.
  EXPECT_EQ(strcasestr_alnum(text, "quickfox"), nullptr);

  const char* fields = "ab,abc,c";
  EXPECT_EQ(Off(fields, strstr_delimited(fields, "abc", ',')), 3);
  EXPECT_EQ(Off(fields, strstr_delimited(fields, "ab", ',')), 0);
  // The c at offset 5 ends the field "abc" and is rejected because a b precedes it; the search
  // must continue past such a partial hit to the field at 7.
  EXPECT_EQ(Off(fields, strstr_delimited(fields, "c", ',')), 7);
  EXPECT_EQ(strstr_delimited(fields, "b", ','), nullptr);
  // The needle may hold delimiters itself; only the bytes around the whole match are tested.
  EXPECT_EQ(Off(fields, strstr_delimited(fields, "ab,abc", ',')), 0);
  EXPECT_EQ(strstr_delimited(nullptr, "a", ','), nullptr);
  EXPECT_EQ(strstr_delimited(fields, nullptr, ','), nullptr);
}

TEST(UtilSearchTest, NthOccurrences) {
  const char* s = "a/b/c/d";
  EXPECT_EQ(Off(s, strchrnth(s, '/', 2)), 3);
  EXPECT_EQ(strchrnth(s, '/', 4), nullptr);
  EXPECT_EQ(strchrnth(s, '/', 0), nullptr);
  EXPECT_EQ(Off(s, AdjustedLastPos(s, '/', 1)), 1);
  // The separators are at 1, 3 and 5. There is no ninth, so the last one is returned, where
  // strchrnth would give null.
  EXPECT_EQ(Off(s, AdjustedLastPos(s, '/', 9)), 5);
  EXPECT_EQ(Off(s, AdjustedLastPos(s, '/', 0)), 5);
  EXPECT_EQ(AdjustedLastPos(nullptr, '/', 1), nullptr);
  EXPECT_EQ(FindNth(s, '/', 1), 1u);
  EXPECT_EQ(FindNth(s, '/', 3), 5u);
  EXPECT_EQ(FindNth(s, '/', 4), StringPiece::npos);
  EXPECT_EQ(FindNth(s, '/', 0), StringPiece::npos);
  EXPECT_EQ(ReverseFindNth(s, '/', 1), 5u);
  EXPECT_EQ(ReverseFindNth(s, '/', 3), 1u);
  EXPECT_EQ(ReverseFindNth(s, '/', 4), StringPiece::npos);
  EXPECT_EQ(ReverseFindNth(s, '/', -1), StringPiece::npos);
}

// In "\n\r" the line end is the '\n' alone, and the '\r' would begin another. "ab\r" ends right
// after its '\r', so the check for a following '\n' must respect the view's length.
TEST(UtilSearchTest, FindEol) {
  const struct {
    const char* text;
    int pos, len;
  } cases[] = {{"ab\ncd", 2, 1}, {"ab\r\ncd", 2, 2}, {"ab\rcd", 2, 1}, {"ab\r", 2, 1},
               {"ab", 2, 0},      {"", 0, 0},         {"\n\r", 0, 1}};
  for (const auto& c : cases) {
    const StringPiece eol = strings::FindEol(c.text);
    // The empty view has a position too: for "ab" it must sit at offset 2, so a default view with
    // a null pointer would fail.
    EXPECT_EQ(eol.data() - c.text, c.pos) << c.text;
    EXPECT_EQ(eol.size(), c.len) << c.text;
  }
}

TEST(UtilSearchTest, CountAndMemoryForms) {
  // Matches at 0 and 1 overlap and both count, unlike in the replacing functions, which resume
  // after the match.
  EXPECT_EQ(CountSubstring("aaa", "aa"), 2);
  EXPECT_EQ(CountSubstring("abcabc", "bc"), 2);
  EXPECT_EQ(CountSubstring("", "a"), 0);
  // The array has no terminating NUL and holds one in the middle, so these functions must go by
  // the length alone.
  const char hay[] = {'x', 'A', 'b', '\0', 'a', 'B'};
  EXPECT_EQ(Off(hay, int_memmatch(hay, 6, "ab", 2, false)), 1);
  EXPECT_EQ(Off(hay, int_memmatch(hay, 6, "aB", 2, true)), 4);
  EXPECT_EQ(Off(hay, int_memmatch(hay, 6, "", 0, false)), 0);
  EXPECT_EQ(int_memmatch(hay, 5, "aB", 2, true), nullptr);  // ends before B
  EXPECT_EQ(Off(hay, int_memmatch(hay, 6, "b\0a", 3, false)), 2);
  EXPECT_EQ(memcasecmp("ABC", "abd", 3), 'c' - 'd');
  EXPECT_EQ(memcasecmp("ABC", "abd", 2), 0);
  // Bytes compare as unsigned: 0xFF is 255, above 'a'. As a signed char it would be -1 and the
  // order would flip.
  EXPECT_GT(memcasecmp("\xff", "a", 1), 0);

  const char bytes[] = {'a', ',', 'b', '\0', ',', 'c'};
  EXPECT_EQ(Off(bytes, memrchr(bytes, ',', 6)), 4);
  EXPECT_EQ(Off(bytes, memrchr(bytes, ',', 4)), 1);
  EXPECT_EQ(memrchr(bytes, 'z', 6), nullptr);
  EXPECT_EQ(memspn(bytes, 6, "a,"), 2u);
  EXPECT_EQ(memspn(bytes, 6, ""), 0u);
  EXPECT_EQ(memcspn(bytes, 6, "c"), 5u);  // the NUL byte is just a byte
  // When no byte of the set occurs, the result is the full length.
  EXPECT_EQ(memcspn(bytes, 3, "c"), 3u);
  EXPECT_EQ(Off(bytes, mempbrk(bytes, 6, "cb")), 2);
  EXPECT_EQ(mempbrk(bytes, 2, "cb"), nullptr);
}

TEST(UtilDeathTest, Checks) {
  // EXPECT_DEATH runs the statement in a child process and matches its error output against a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(CountSubstring("a", ""), "Check failed: substring.length\\(\\) > 0 ");
  EXPECT_DEATH(GlobalReplaceSubstring("a", "b", nullptr), "Check failed: s != NULL ");
  EXPECT_DEATH(ScanForFirstWord("a", nullptr),
               "Check failed: end_ptr != NULL : precondition violated");
}

TEST(UtilBuildTest, Replace) {
  // The text already in out must survive, because this overload appends.
  std::string out = ">";
  StringReplace("a-b-c", "-", "+", false, &out);
  EXPECT_EQ(out, ">a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "--", true), "a--b--c");
  // The match at 0 consumes two bytes and the scan resumes at 2, leaving a single "a" that cannot
  // match.
  EXPECT_EQ(StringReplace("aaa", "aa", "b", true), "ba");
  // An empty oldsub replaces nothing and the input is still copied through.
  EXPECT_EQ(StringReplace("abc", "", "x", true), "abc");
  EXPECT_EQ(StringReplace("abc", "z", "x", true), "abc");
  EXPECT_EQ(StringReplace("", "a", "x", true), "");

  std::string s = "aaa";
  EXPECT_EQ(GlobalReplaceSubstring("aa", "b", &s), 1);
  EXPECT_EQ(s, "ba");
  s = "abab";
  // The replacement contains the substring, so inserted text must not be scanned again; the count
  // is of matches in the original string, 2.
  EXPECT_EQ(GlobalReplaceSubstring("ab", "abab", &s), 2);
  EXPECT_EQ(s, "abababab");
  EXPECT_EQ(GlobalReplaceSubstring("", "x", &s), 0);
  std::string empty;
  EXPECT_EQ(GlobalReplaceSubstring("a", "x", &empty), 0);
  // The substring may view the string being changed.
  s = "xyxy";
  // The substring's bytes lie in s itself, so overwriting s before the last comparison would
  // change what is being searched for.
  EXPECT_EQ(GlobalReplaceSubstring(StringPiece(s.data(), 2), "-", &s), 2);
  EXPECT_EQ(s, "--");

  s = "ab";
  FastStringAppend(&s, "cdef", 3);
  EXPECT_EQ(s, "abcde");
  FastStringAppend(&s, nullptr, 0);
  EXPECT_EQ(s, "abcde");
}

TEST(UtilBuildTest, Copies) {
  // The copy comes from new[], so its owner must be the array form of unique_ptr, which uses
  // delete[]. The memdup copy below is malloc'ed and goes to free instead.
  std::unique_ptr<char[]> a(strndup_with_new("hello", 3));
  EXPECT_STREQ(a.get(), "hel");
  std::unique_ptr<char[]> b(strndup_with_new("hi", 10));  // stops at the NUL
  EXPECT_STREQ(b.get(), "hi");
  std::unique_ptr<char[]> c(strdup_with_new("hey"));
  EXPECT_STREQ(c.get(), "hey");
  EXPECT_EQ(strndup_with_new(nullptr, 3), nullptr);
  EXPECT_EQ(strdup_with_new(nullptr), nullptr);
  char* m = memdup("a\0b", 3);
  ASSERT_NE(m, nullptr);
  // Compared by length, since a C-string comparison would stop at the embedded NUL.
  EXPECT_EQ(std::string(m, 3), std::string("a\0b", 3));
  free(m);
}

TEST(UtilBuildTest, Insertions) {
  const struct {
    const char* in;
    int interval;
    const char* sep;
    const char* out;
  } cases[] = {{"abcdef", 2, "-", "ab-cd-ef"}, {"abcdefg", 2, "-", "ab-cd-ef-g"},
               {"abc", 5, "-", "abc"},         {"abc", 0, "-", "abc"},
               {"abc", 1, "", "abc"},          {"", 1, "-", ""},
               {"abcd", 1, ", ", "a, b, c, d"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    UniformInsertString(&s, c.interval, c.sep);
    EXPECT_EQ(s, c.out) << c.in << " " << c.interval;
  }
  std::string s = "abcdef";
  // Indices refer to the string before any insertion. The repeated 2 puts two separators before
  // "c", and 6, the string's length, puts one at the end.
  InsertString(&s, {0, 2, 2, 6}, "|");
  EXPECT_EQ(s, "|ab||cdef|");
  s = "abc";
  InsertString(&s, {}, "|");
  InsertString(&s, {1}, "");
  EXPECT_EQ(s, "abc");
}

TEST(UtilBuildTest, Strsep) {
  // A writable array is needed because gstrsep ends tokens by storing NULs in the text.
  char text[] = "a,b;;c";
  char* cursor = text;
  std::vector<std::string> tokens;
  while (char* token = gstrsep(&cursor, ",;")) tokens.push_back(token);
  // The adjacent delimiters ";;" enclose an empty token, which is returned and not skipped.
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(cursor, nullptr);
  char one[] = "";
  cursor = one;
  // Empty text still yields one empty token; only the null cursor after it ends the sequence.
  EXPECT_STREQ(gstrsep(&cursor, ","), "");
  EXPECT_EQ(cursor, nullptr);
}

TEST(UtilBuildTest, SafeSnprintf) {
  char buffer[6];
  // Five characters and the NUL fill the six bytes exactly; one more character makes the result 0.
  EXPECT_EQ(SafeSnprintf(buffer, sizeof(buffer), "%s", "hello"), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(SafeSnprintf(buffer, sizeof(buffer), "%s", "hello!"), 0);  // did not fit
  EXPECT_EQ(SafeSnprintf(buffer, 0, "%d", 1), 0);
  // An empty output that fits also returns 0, so 0 alone does not tell the two cases apart.
  EXPECT_EQ(SafeSnprintf(buffer, sizeof(buffer), "%s", ""), 0);
}

TEST(UtilScanTest, FirstWord) {
  const char* text = "  hello world";
  const char* end = nullptr;
  const char* word = ScanForFirstWord(text, &end);
  EXPECT_EQ(word - text, 2);
  EXPECT_EQ(end - text, 7);
  end = text;
  EXPECT_EQ(ScanForFirstWord(" \t ", &end), nullptr);
  EXPECT_EQ(ScanForFirstWord(nullptr, &end), nullptr);
  EXPECT_EQ(strings::ScanForFirstWord("\tab cd"), "ab");
  const StringPiece blanks("  ");
  const StringPiece none = strings::ScanForFirstWord(blanks);
  // With no word the view is empty but sits at the input's end.
  EXPECT_EQ(none.data(), blanks.data() + 2);
  EXPECT_EQ(none.size(), 0);
}

TEST(UtilOrderTest, Successors) {
  EXPECT_EQ(PrefixSuccessor("a"), "b");
  // 0xFF cannot be raised, so it is dropped and the byte before it is incremented. When nothing
  // but 0xFF bytes is given, nothing remains and the result is empty.
  EXPECT_EQ(PrefixSuccessor("a\xff"), "b");
  EXPECT_EQ(PrefixSuccessor(StringPiece("ab\xff", 3)), "ac");
  EXPECT_EQ(PrefixSuccessor("\xff\xff"), "");
  EXPECT_EQ(PrefixSuccessor(""), "");
  // Appending a NUL gives the very next string in byte order. The explicit length keeps that NUL
  // in the expected value.
  EXPECT_EQ(ImmediateSuccessor("ab"), std::string("ab\0", 3));

  // The first differing byte is raised by one if it stays below the limit's byte: "abcd" and
  // "abzz" differ at c and z, giving "abd". For "abc" and "abd", c + 1 equals d, so start is kept.
  // It is also kept when one string is a prefix of the other.
  const struct {
    const char* start;
    const char* limit;
    const char* out;
  } cases[] = {{"abcd", "abzz", "abd"}, {"abc", "abd", "abc"}, {"ab", "abc", "ab"},
               {"abc", "ab", "abc"},    {"a\xff" "c", "b", "a\xff" "c"},
               {"abcd", "abd", "abcd"},  // "abd" is not below the limit
               {"a1b", "a3", "a2"}};
  for (const auto& c : cases) {
    // Whatever out held is replaced, not appended to.
    std::string out = "junk";
    FindShortestSeparator(c.start, c.limit, &out);
    EXPECT_EQ(out, c.out) << c.start << " " << c.limit;
  }
}

TEST(UtilIoTest, GetlineFromStdioFile) {
  const std::string long_line(100000, 'q');
  const std::string contents = "x\n\n" + long_line + "\ny";
  // The stream reads directly from contents, which must outlive it. Mode "r" does not write, so
  // casting away const is harmless.
  FILE* f = fmemopen(const_cast<char*>(contents.data()), contents.size(), "r");
  ASSERT_NE(f, nullptr);
  std::string line = "stale";
  EXPECT_TRUE(GetlineFromStdioFile(f, &line, '\n'));
  EXPECT_EQ(line, "x");
  EXPECT_TRUE(GetlineFromStdioFile(f, &line, '\n'));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(GetlineFromStdioFile(f, &line, '\n'));
  EXPECT_EQ(line, long_line);
  // The last line has no delimiter: the call returns false yet delivers "y". A caller that drops
  // the line on false would lose it; the next call returns false with an empty line.
  EXPECT_FALSE(GetlineFromStdioFile(f, &line, '\n'));
  EXPECT_EQ(line, "y");
  EXPECT_FALSE(GetlineFromStdioFile(f, &line, '\n'));
  EXPECT_EQ(line, "");
  fclose(f);

  const std::string xy = "x,y";
  f = fmemopen(const_cast<char*>(xy.data()), xy.size(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(GetlineFromStdioFile(f, &line, ';'));
  EXPECT_EQ(line, "x,y");
  fclose(f);
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  const std::string high = "a\xff" "b";
  f = fmemopen(const_cast<char*>(high.data()), high.size(), "r");
  // Where char is signed this delimiter is -1, while the stream delivers the byte as 255; without
  // conversion to unsigned char the two would never match.
  EXPECT_TRUE(GetlineFromStdioFile(f, &line, '\xff'));
  EXPECT_EQ(line, "a");
  fclose(f);
}

TEST(UtilTimeTest, FastTimeToBufferInAnExactBuffer) {
  // The rows sit on both sides of the range that can be shown, years 0 to 9999. Zero is missing
  // because it stands for the current time.
  const struct {
    time_t seconds;
    const char* text;
  } cases[] = {
      {1, "Thu, 01 Jan 1970 00:00:01 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Invalid:253402300800"},             // year 10000
      {-62167219201, "Invalid:-62167219201"},             // year -1
      {-62167219200, "Sat, 01 Jan 0000 00:00:00 GMT"},
      {INT64_MIN, "Invalid:-9223372036854775808"},
      {INT64_MAX, "Invalid:9223372036854775807"},
  };
  for (const auto& c : cases) {
    // Allocated at exactly the promised size, so a memory checker can notice a write past it. A
    // date takes 29 characters and the NUL; the longest invalid text, 8 + 20 characters, is
    // shorter.
    std::unique_ptr<char[]> buffer(new char[kFastTimeToBufferSize]);
    EXPECT_EQ(FastTimeToBuffer(c.seconds, buffer.get()), buffer.get());
    EXPECT_STREQ(buffer.get(), c.text);
  }
  // 0 means now.
  char now[kFastTimeToBufferSize];
  // Taken before the call, because the clock may tick in between. Both this second and the next
  // are therefore accepted.
  const time_t before = time(nullptr);
  FastTimeToBuffer(0, now);
  char expected[kFastTimeToBufferSize];
  char later[kFastTimeToBufferSize];
  FastTimeToBuffer(before, expected);
  FastTimeToBuffer(before + 1, later);
  EXPECT_TRUE(strcmp(now, expected) == 0 || strcmp(now, later) == 0) << now;
  EXPECT_EQ(strlen(now), 29u);
}

}  // namespace

