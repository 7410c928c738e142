/*
 * Tests the path from list text to finished model. The Read helper parses lists that must be
 * accepted, the refusal test calls ReadWordCounts directly to see its message, and the last test
 * sends the ARPA text through ArpaToModel and looks at the resulting image.
 */
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The check is EXPECT rather than ASSERT because gtest's fatal assertions need a function that
// returns void. After a failure the caller therefore still gets whatever was read.
std::vector<WordCount> Read(const std::string& text, size_t max_words) {
  std::istringstream in(text);
  std::vector<WordCount> words;
  std::string error;
  EXPECT_TRUE(ReadWordCounts(in, max_words, &words, &error)) << error;
  return words;
}

// All four counts add up to 11, so "the" has 6/11. With max_words 2 the total is 6 + 2 = 8, which
// gives 0.75 and 0.25.
TEST(WordCountsTest, LogProbabilitiesAreSharesOfTheCountsRead) {
  const std::string text = "the\t6\nof\t2\n\xC3\xA9t\xC3\xA9\t2\nzoo\t1\n";
  const std::vector<WordCount> all = Read(text, 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].word, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(all[2].count, 2);
  EXPECT_FLOAT_EQ(all[0].log_prob, std::log(6.0f / 11.0f));
  EXPECT_FLOAT_EQ(all[3].log_prob, std::log(1.0f / 11.0f));
  // The first two alone share their own total.
  const std::vector<WordCount> two = Read(text, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[0].log_prob, std::log(0.75f));
  EXPECT_FLOAT_EQ(two[1].log_prob, std::log(0.25f));
}

TEST(WordCountsTest, MalformedListsAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"the\t3\nof 2\n", "line 2: expected"},
      {"\t3\n", "line 1: expected"},
      {"the\t\n", "bad count"},
      {"the\t0\n", "bad count"},
      {"the\t-3\n", "bad count"},
      {"the\t+3\n", "bad count"},
      {"the\t3x\n", "bad count"},
      {"the\t3\tx\n", "bad count"},
      {"the\t99999999999999999999\n", "bad count"},
      {"new york\t3\n", "white space"},
      {"the\r\t3\n", "white space"},
      {"\xC3\t3\n", "not valid UTF-8"},
      {"the\t3\nthe\t2\n", "line 2: word \"the\" given twice"},
      {"of\t2\nthe\t3\n", "line 2: counts must not grow"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, as all cases share the same two expectations.
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::vector<WordCount> words;
    std::string error;
    EXPECT_FALSE(ReadWordCounts(in, 0, &words, &error));
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

TEST(WordCountsTest, ModelHoldsEachWordAtItsShareAndTheBigrams) {
  const std::vector<WordCount> words = Read("the\t6\nof\t2\nzoo\t1\n", 0);
  // The bigram's -0.5 is a natural log. It is written as about -0.217 in base 10 and must encode
  // like -0.5 again after loading.
  std::istringstream arpa(WordCountsArpa(words, {{"the", "zoo", -0.5f}}));
  ModelImage image;
  std::vector<std::string> by_id;
  std::string error;
  ASSERT_TRUE(ArpaToModel(arpa, ArpaOptions(), &image, &by_id, &error)) << error;
  // Four reserved terms take the first ids; the list's words follow in alphabetical order, not by
  // count, which is why words[1] leads the values below.
  EXPECT_THAT(by_id, ElementsAre("<S>", "</S>", "<UNK>", "<NONE>", "of", "the", "zoo"));
  // Lexicon values in level order of the trie: of, the, zoo.
  EXPECT_THAT(image.lexicon.trie.values, ElementsAre(EncodeLogProb(words[1].log_prob, 25.0f),
                                                     EncodeLogProb(words[0].log_prob, 25.0f),
                                                     EncodeLogProb(words[2].log_prob, 25.0f)));
  // Below the unigrams: "the zoo".
  EXPECT_EQ(image.ngrams.values.back(), EncodeLogProb(-0.5f, 25.0f));
  EXPECT_EQ(image.max_order, 2u);
}

}  // namespace
}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
