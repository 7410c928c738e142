/*
 * Checks reading bad words from real temporary files and matching candidates against a filter,
 * running the real code with no mocks. The reader tests compare the return value, the ordered
 * entries and captured log output, because a failed read can still deliver entries. The filter
 * tests load words from memory or a file region, then ask Check for a result. Two tests are tables
 * whose loops label a failure with the row's inputs.
 */
#include "inputmethod/keyboard/decoder/android/badword-filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing_support::LogCapture;
using ::testing_support::TempFile;

// Levels given to LogCapture::TextsAt to select the records to compare.
constexpr int kError = 6;
constexpr int kWarning = 5;

// Foo, an empty line, bar baz, and qux without a final line end: 16 bytes.
const char kFile[] = "Foo\n\nbar baz\nqux";

// One read of kFile: the region asked for, the expected return value, and the exact entries in
// file order.
struct ReadCase {
  int32_t offset;
  int32_t length;
  bool ok;
  std::vector<std::string> entries;
};

TEST(ReadBadwordsFromTextFileTest, Regions) {
  TempFile file(kFile);
  const ReadCase cases[] = {
      {0, 0, true, {"foo", "bar baz", "qux"}},
      {0, 11, true, {"foo", "bar ba"}},  // ends inside "bar baz"
      {0, 16, true, {"foo", "bar baz", "qux"}},
      {0, 17, false, {"foo", "bar baz"}},  // one byte past the end
      {-5, 4, true, {"foo"}},              // a negative offset reads from the start
      {5, 0, true, {"bar baz", "qux"}},
      {1, 3, true, {"oo"}},
      {0, -1, true, {}},
      {100, 0, true, {}},  // past the end, to the end: nothing there
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    // Made anew for each row, so the error logged by the one failing row cannot count against the
    // next.
    LogCapture log;
    std::vector<std::string> entries;
    EXPECT_EQ(ReadBadwordsFromTextFile(file.path(), c.offset, c.length, &entries), c.ok);
    EXPECT_EQ(entries, c.entries);
    if (c.ok) {
      EXPECT_THAT(log.TextsAt(kError), IsEmpty());
    } else {
      // The numbers are bytes read over bytes asked for, so they fit only the length 17 row;
      // another failing row would need its own text.
      EXPECT_THAT(log.TextsAt(kError), ElementsAre(EndsWith(" Prematurely reached EOF: 16/17\n")));
    }
  }
}

TEST(ReadBadwordsFromTextFileTest, KeepsEveryByteButTheLineEnd) {
  TempFile file("Crlf\r\n  Blank\t\n\xC3\x89T\xC3\x89\n");
  std::vector<std::string> entries;
  EXPECT_TRUE(ReadBadwordsFromTextFile(file.path(), 0, 0, &entries));
  // Lower-casing works on UTF-8 characters, not just ASCII: the two bytes C3 89 become C3 A9.
  EXPECT_THAT(entries, ElementsAre("crlf\r", "  blank\t", "\xC3\xA9t\xC3\xA9"));
}

TEST(ReadBadwordsFromTextFileTest, RefusesWhatIsNoRegularFile) {
  LogCapture log;
  std::vector<std::string> entries;
  EXPECT_FALSE(ReadBadwordsFromTextFile("/nonexistent/words.txt", 0, 0, &entries));
  EXPECT_FALSE(ReadBadwordsFromTextFile("/tmp", 0, 0, &entries));
  TempFile file("zonk\n");
  // Passed on as a C string, this path would end at the NUL and open the existing file, so the
  // refusal must come before open.
  EXPECT_FALSE(ReadBadwordsFromTextFile(file.path() + std::string(1, '\0') + "x", 0, 0, &entries));
  // A FIFO would block a plain open until a writer came.
  const std::string fifo = file.path() + ".fifo";
  // Asserted because a missing FIFO would also make the read return false, and the next check
  // would pass without testing anything.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadBadwordsFromTextFile(fifo, 0, 0, &entries));
  unlink(fifo.c_str());
  EXPECT_THAT(entries, IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(ReadBadwordsFromTextFileTest, DropsOverlongLines) {
  const std::string longest(kMaxBadwordLineLength, 'a');
  // The second long line has 1025 bytes, one over the bound. The last has no line end and spans
  // several 16384-byte reads, so the overlong state must last across them and the line still count
  // once.
  TempFile file("zonk\n" + longest + "\n" + longest + "b\nqux\n" + std::string(100000, 'c'));
  LogCapture log;
  std::vector<std::string> entries;
  EXPECT_TRUE(ReadBadwordsFromTextFile(file.path(), 0, 0, &entries));
  EXPECT_THAT(entries, ElementsAre("zonk", longest, "qux"));
  EXPECT_THAT(log.TextsAt(kWarning),
              ElementsAre(HasSubstr("Dropped 2 lines longer than 1024 bytes from ")));
}

TEST(BadwordFilterTest, AddsLowerCasedEntries) {
  BadwordFilter filter;
  filter.AddBadwords({"Zonk", "", "zonk", "Bad PHRASE"});
  // "Zonk" and "zonk" become one entry and the empty string counts as another: "zonk", "" and "bad
  // phrase".
  EXPECT_EQ(filter.size(), 3u);
  TempFile file(kFile);
  EXPECT_FALSE(filter.AddBadwordsFromTextFile(file.path(), 0, 17));
  EXPECT_EQ(filter.size(), 5u) << "lines completed before the end stay";
  EXPECT_EQ(filter.Check("bar baz", ""), BadwordFilter::kBadwordInCandidate);
  EXPECT_EQ(filter.Check("qux", ""), BadwordFilter::kNotBadword);
  filter.Clear();
  EXPECT_EQ(filter.size(), 0u);
  EXPECT_EQ(filter.Check("zonk", ""), BadwordFilter::kNotBadword);
}

struct CheckCase {
  const char* candidate;
  const char* context;
  int expected;
};

// Context and candidate are split into words separately, and only the last two context words are
// kept. For "z" after "x y q " the tokens are y, q, z, so "x y z" cannot form. Four-word entries
// never match, as phrases stop at three tokens.
TEST(BadwordFilterTest, Check) {
  BadwordFilter filter;
  filter.AddBadwords({"zonk", "bad phrase", "one two three four", "x y z", "crlf\r"});
  const CheckCase cases[] = {
      {"zonk", "", BadwordFilter::kBadwordInCandidate},
      {"Zonk", "", BadwordFilter::kBadwordInCandidate},
      {"you zonk", "", BadwordFilter::kBadwordInCandidate},
      {"zonks", "", BadwordFilter::kNotBadword},
      {"phrase", "bad ", BadwordFilter::kBadwordAcrossContext},
      {"phrase", "a bad ", BadwordFilter::kBadwordAcrossContext},
      {"bad phrase", "any words here ", BadwordFilter::kBadwordInCandidate},
      {"phrase", "bad other ", BadwordFilter::kNotBadword},
      {"z", "x y ", BadwordFilter::kBadwordAcrossContext},
      {"z", "x y q ", BadwordFilter::kNotBadword},  // starts three words back
      {"four", "one two three ", BadwordFilter::kNotBadword},
      {"one two three four", "", BadwordFilter::kNotBadword},
      {"bad", "", BadwordFilter::kNotBadword},  // the phrase must end in the candidate
      {"zonk", "bad ", BadwordFilter::kBadwordInCandidate},
      {"crlf", "", BadwordFilter::kNotBadword},
      {"", "zonk ", BadwordFilter::kNotBadword},
      {"  zonk  ", "", BadwordFilter::kBadwordInCandidate},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(filter.Check(c.candidate, c.context), c.expected)
        << "'" << c.context << "' + '" << c.candidate << "'";
  }
  EXPECT_EQ(BadwordFilter().Check("zonk", ""), BadwordFilter::kNotBadword);
}

}  // namespace
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
