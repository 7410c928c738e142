/*
 * Runs ArpaToModel on small ARPA texts and compares the finished ModelImage, or the exact error
 * message, with hand-worked values. The success cases follow one path: words get term ids, log10
 * values become quantised costs, and both tries come out in level order. The failure cases pin the
 * wording of the messages, so rewording one in the converter means changing it here too. The first
 * test reads testdata/tiny.arpa relative to the working directory; the others build their input in
 * memory.
 */
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {
namespace {

using ::testing::ElementsAre;

TEST(ArpaToModelTest, TinyModel) {
  std::ifstream in("testdata/tiny.arpa");
  ASSERT_TRUE(in) << "run from the folder of the tests";
  ArpaOptions options;
  options.content_version = 12;
  ModelImage image;
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(ArpaToModel(in, options, &image, &words, &error)) << error;

  // The reserved terms hold ids 0 to 3, so the lexicon words start at 4, in the order of their
  // trie nodes and not in file order.
  EXPECT_THAT(words, ElementsAre("<S>", "</S>", "<UNK>", "<NONE>", "cat", "the"));
  // Lexicon: cat -1.5 and the -0.5 in log10, costs 3.454 and 1.151 of 25.
  EXPECT_THAT(image.lexicon.trie.values, ElementsAre(35, 12));
  EXPECT_EQ(image.lexicon.range, 25.0f);
  EXPECT_EQ(image.lexicon.has_prefix_logps, 0);
  // N-gram nodes: unigrams 0..5, then "<S> the", "cat </S>", "the cat", then
  // "<S> the cat". <s> at -99 clamps to 255; <NONE> has no unigram.
  EXPECT_THAT(image.ngrams.labels, ElementsAre(0, 0, 1, 2, 3, 4, 5, 5, 1, 4, 4));
  // The root has no value, so this list is one shorter than the labels: values[i] belongs to node
  // i + 1. The last one, 2, is therefore node 10, "<S> the cat".
  EXPECT_THAT(image.ngrams.values, ElementsAre(255, 23, 47, 255, 35, 12, 5, 7, 9, 2));
  EXPECT_EQ(image.max_order, 3u);

  keyboard::lm::LoudsLmParams params;
  ASSERT_TRUE(params.ParseFromString(image.params));
  EXPECT_TRUE(params.has_format_version());
  EXPECT_EQ(params.format_version(), keyboard::lm::LoudsLmParams::CURRENT_FORMAT_VERSION);
  EXPECT_EQ(params.content_version(), 12);
  EXPECT_EQ(params.quantizer_max(), 25.0f);
}

TEST(ArpaToModelTest, PrefixValuesAndQuantizerMax) {
  std::istringstream in("\\data\\\nngram 1=2\n\\1-grams:\n-1 ab\n-2 ac\n\\end\\\n");
  ArpaOptions options;
  options.prefix_logps = true;
  options.quantizer_max = 10.0f;
  ModelImage image;
  std::string error;
  ASSERT_TRUE(ArpaToModel(in, options, &image, nullptr, &error)) << error;
  EXPECT_EQ(image.lexicon.range, 10.0f);
  // ln 10 = 2.303 of 10 is code 59, 4.605 is 117; "a" takes the better.
  EXPECT_THAT(image.lexicon.trie.values, ElementsAre(59, 117));
  EXPECT_THAT(image.lexicon.prefix_logps, ElementsAre(59, 59, 117));
  // The input lists none of the reserved terms, yet each still gets a unigram node, filled with
  // code 255. The two words follow with the same codes as in the lexicon, as both tries use the
  // maximum of 10.
  EXPECT_THAT(image.ngrams.values, ElementsAre(255, 255, 255, 255, 59, 117));
}

std::string Arpa(const std::string& counts, const std::string& body) {
  return "\\data\\\n" + counts + "\n" + body + "\\end\\\n";
}

TEST(ArpaToModelTest, Errors) {
  const std::string one = "ngram 1=1";
  struct Case {
    std::string arpa;
    std::string error;
  } cases[] = {
      {"just text\n", "no \\data\\ line"},
      {"\\data\\\nngram 1=1\n\\1-grams:\n-1 a\n", "no \\end\\ line: the file is truncated"},
      {Arpa("ngram 1=2", "\\1-grams:\n-1 a\n"), "\\data\\ announces 2 1-grams, the file holds 1"},
      {Arpa("ngram one", ""), "line 2: expected \"ngram N=count\""},
      {Arpa("ngram 2=1", ""), "line 2: n-gram counts must be announced in order 1, 2, ..."},
      {Arpa(one, "\\2-grams:\n"),
       "line 3: section \\2-grams: out of order or not announced in \\data\\"},
      {Arpa(one, "\\1-grams:\nx a\n"), "line 4: bad log10 probability \"x\""},
      {Arpa(one, "\\1-grams:\n0.5 a\n"), "line 4: bad log10 probability \"0.5\""},
      {Arpa(one, "\\1-grams:\n-1 a b c\n"),
       "line 4: expected a log-probability, 1 word(s) and an optional back-off weight"},
      {Arpa(one, "\\1-grams:\n-1 a zz\n"), "line 4: bad back-off weight \"zz\""},
      {Arpa("ngram 1=2", "\\1-grams:\n-1 a\n-2 a\n"), "line 5: unigram \"a\" appears twice"},
      {Arpa(one, "\\1-grams:\n-1 a\xC3\n"), "line 4: word \"a\xC3\" is not valid UTF-8"},
      {Arpa("ngram 1=1\nngram 2=1", "\\1-grams:\n-1 a\n\\2-grams:\n-1 a b\n"),
       "line 7: word \"b\" is not a unigram"},
      {Arpa("ngram 1=1\nngram 2=2", "\\1-grams:\n-1 a\n\\2-grams:\n-1 a a\n-2 a a\n"),
       "duplicate n-gram \"a a\""},
      {Arpa("ngram 1=9223372036854775808", ""),
       "line 2: n-gram count 9223372036854775808 is too large"},
      {Arpa("ngram 1=1e300", ""), "line 2: n-gram count 1e300 is too large"},
      {Arpa(one, "\\1-grams:\n-1 " + std::string(257, 'w') + "\n"),
       "line 4: word of 257 bytes is longer than the limit of 256"},
      {Arpa(one, "\\1-grams:\n-1 " + std::string(5000, 'w') + "\n"),
       "line 4: line longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arpa);
    std::istringstream in(c.arpa);
    ModelImage image;
    std::string error;
    EXPECT_FALSE(ArpaToModel(in, ArpaOptions(), &image, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ArpaToModelTest, WordsUpToTheLimitAndFiniteQuantizerMaximaOnly) {
  const std::string word(256, 'w');
  std::istringstream in(Arpa("ngram 1=1", "\\1-grams:\n-1 " + word + "\n"));
  ModelImage image;
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(ArpaToModel(in, ArpaOptions(), &image, &words, &error)) << error;
  EXPECT_EQ(words.back(), word);
  // The range check in ModelBuilder::Build lets zero and infinity through and words its NaN error
  // differently, so this message has to come from the converter itself.
  for (float max : {std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f}) {
    std::istringstream again(Arpa("ngram 1=1", "\\1-grams:\n-1 a\n"));
    ArpaOptions options;
    options.quantizer_max = max;
    EXPECT_FALSE(ArpaToModel(again, options, &image, nullptr, &error)) << max;
    EXPECT_EQ(error, "quantizer max must be a positive finite number");
  }
}

TEST(ArpaToModelTest, VocabularyBeyondSixteenBitIdsIsRefused) {
  std::string body = "\\1-grams:\n-1 <s>\n-1 </s>\n";
  // <s> and </s> map to reserved terms and do not count as vocabulary, hence 65535 unigrams but
  // 65533 words. With the four reserved ids that makes 65537, one more than 16 bits can number.
  for (int i = 0; i < 65533; ++i) body += "-1 w" + std::to_string(i) + "\n";
  std::istringstream in(Arpa("ngram 1=65535", body));
  ModelImage image;
  std::string error;
  EXPECT_FALSE(ArpaToModel(in, ArpaOptions(), &image, nullptr, &error));
  EXPECT_EQ(error,
            "vocabulary of 65533 words does not fit the 16-bit term ids (at most 65532 besides "
            "<S>, </S>, <UNK> and <NONE>)");
}

}  // namespace
}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
