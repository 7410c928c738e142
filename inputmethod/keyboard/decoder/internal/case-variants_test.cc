/*
 * Checks which results survive the case merge, in which order and with which scores. A table of
 * small lists covers the margin, the order of arrival, repeated lower-case words and non-ASCII
 * letters; a second test looks at the two part scores, which the table leaves out.
 */
#include "inputmethod/keyboard/decoder/internal/case-variants.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

// Holds just the sum, as the merge decides on totals and not on their parts.
struct Entry {
  const char* word;
  float total;
};

struct MarginCase {
  const char* name;
  std::vector<Entry> results;
  float margin;
  std::vector<std::string> kept;
};

TEST(MergeCaseVariantsTest, DropsCapitalisedResultsBeatenByAnEarlierLowerCaseOne) {
  const MarginCase cases[] = {
      {"beaten by more than the margin", {{"the", -5}, {"The", -6}}, 0, {"the"}},
      {"the default margin keeps both", {{"the", -5}, {"The", -6}}, -100, {"the", "The"}},
      {"lower case after the capitals", {{"The", -6}, {"the", -5}}, 1000, {"The", "the"}},
      {"no lower-case form", {{"London", -3}, {"the", -5}}, 1000, {"London", "the"}},
      {"empty input", {}, 0, {}},
      {"equal totals stay", {{"the", -5}, {"The", -5}}, 0, {"the", "The"}},
      {"margin reaching the total stays", {{"the", -5}, {"The", -6}}, -1, {"the", "The"}},
      {"margin just short of it drops", {{"the", -5}, {"The", -6}}, -0.5f, {"the"}},
      {"a positive margin drops a better variant", {{"the", -5}, {"The", -4}}, 2, {"the"}},
      {"every capitalisation", {{"the", -5}, {"THE", -6}, {"The", -7}, {"tHe", -8}}, 0, {"the"}},
      {"the latest lower-case total counts",
       {{"the", -5}, {"the", -9}, {"The", -7}},
       0,
       {"the", "the", "The"}},
      {"non-ASCII capitals", {{"\xC3\xA9lan", -2}, {"\xC3\x89lan", -3}}, 0, {"\xC3\xA9lan"}},
      {"several words", {{"new york", -5}, {"New York", -6}}, 0, {"new york"}},
      {"other letters are no variant", {{"then", -5}, {"The", -6}}, 0, {"then", "The"}},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DecoderResult> results;
    // Splits the total into two parts that add up to it again, such as -5 into -6 and 1; these
    // small values are exact in a float.
    for (const Entry& e : c.results) results.emplace_back(e.word, e.total - 1.0f, 1.0f);
    std::vector<std::string> kept;
    for (const DecoderResult& r : MergeCaseVariants(results, c.margin)) kept.push_back(r.word());
    // Comparing whole vectors also checks the order and repeated words, as in the case that keeps
    // "the" twice.
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(MergeCaseVariantsTest, KeptResultsKeepTheirScores) {
  // "The" has the better spatial score, -1 against -2.5, but its total of -10 is below -5.5, so it
  // goes. "Zoo" has no lower-case rival and stays.
  const std::vector<DecoderResult> merged =
      MergeCaseVariants({{"the", -2.5f, -3.0f}, {"The", -1.0f, -9.0f}, {"Zoo", -0.5f, -0.25f}}, 0);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].word(), "the");
  EXPECT_EQ(merged[0].spatial_score(), -2.5f);
  EXPECT_EQ(merged[0].lm_score(), -3.0f);
  EXPECT_EQ(merged[1].word(), "Zoo");
  EXPECT_EQ(merged[1].spatial_score(), -0.5f);
  EXPECT_EQ(merged[1].lm_score(), -0.25f);
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
