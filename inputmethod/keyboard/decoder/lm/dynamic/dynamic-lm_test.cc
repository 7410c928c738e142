/*
 * Teaches small dynamic models a few words and n-grams, then checks what they answer. Words go in
 * through AddOrIncrementTerm or SetNgramCount and are read back in three ways: as scores and
 * predictions from a fresh scorer, as counts and listings, and as nodes of the lexicon that the
 * decoder walks. Every test builds its own model, so nothing is shared between tests. Within a
 * test the order of calls matters, because ids, counts and timestamps build on the earlier steps.
 */
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/testing/lexicon-words.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/testing/dynamic-lm-testing.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::Snapshot;

// Given to every model here. The lexicon returns it unchanged for whole words and for prefixes,
// however often a word was counted, so tests can compare it exactly.
constexpr float kPrefixLogp = -10.0f;
const float kInf = std::numeric_limits<float>::infinity();

// Makes a new scorer for each question, so the answer reflects the counts at the time of the call.
// The scorer is used without a null check, so the model must be able to make one for the context.
float ScoreAfter(DynamicLm* lm, const std::string& context, const std::vector<StringPiece>& words) {
  std::unique_ptr<LanguageModelScorerInterface> scorer(lm->NewScorerOrNull(context, ""));
  return scorer->Score(words);
}

std::vector<std::pair<std::string, float>> PredictAfter(DynamicLm* lm, const std::string& context) {
  std::unique_ptr<LanguageModelScorerInterface> scorer(lm->NewScorerOrNull(context, ""));
  std::vector<std::pair<std::string, float>> predictions;
  // The requested count of 1 does not cut the list: the prediction test below gets three words
  // back from this same call.
  scorer->Predict({}, 1, &predictions);
  return predictions;
}

// Reads the id straight from the lexicon's own table, which lets a test see when an id is given
// out again.
uint32_t IdOf(const DynamicLm& lm, StringPiece word) {
  return lm.dynamic_lexicon()->trie_map_lexicon()->GetTermId(word);
}

// The lexicon node of the word's last code point, walked as the decoder does.
bool FindNode(const DynamicLexicon& lexicon, const std::string& word, LexiconNode* node) {
  LexiconNode current = lexicon.Root();
  // Goes down one level per byte and compares the byte with a code point label, so the word must
  // be ASCII. An empty word yields the root, and *node is left untouched when the walk fails.
  for (size_t i = 0; i < word.size(); ++i) {
    std::vector<LexiconNode> children;
    lexicon.GetChildren(current, &children);
    bool found = false;
    for (const LexiconNode& child : children) {
      // The cast keeps a byte above 0x7F from turning into a negative number where char is signed.
      if (child.label == static_cast<unsigned char>(word[i])) {
        current = child;
        found = true;
      }
    }
    if (!found) return false;
  }
  *node = current;
  return true;
}

// An empty model still makes scorers and says it can predict. An unknown word scores negative
// infinity, and the listing ends at once with an empty string.
TEST(DynamicLmTest, ANewModelKnowsNothing) {
  DynamicLm lm(3, kPrefixLogp, 100);
  EXPECT_EQ(ScoreAfter(&lm, "", {"word"}), -kInf);
  std::vector<LexiconNode> children;
  lm.dynamic_lexicon()->GetChildren(lm.dynamic_lexicon()->Root(), &children);
  EXPECT_THAT(children, IsEmpty());
  EXPECT_FALSE(lm.IsInVocabulary("<S>"));
  EXPECT_FALSE(lm.IsInVocabulary("word"));
  EXPECT_TRUE(lm.CanPredict());
  EXPECT_EQ(lm.GetNextTerm("", 0), "");
}

TEST(DynamicLmTest, LearnsAWordAndScoresIt) {
  DynamicLm lm(3, kPrefixLogp, 100);
  EXPECT_EQ(lm.AddOrIncrementTerm("hi", "", 1, 5), 1);
  // The first learned word gets id 4, so learned words do not start at 0.
  EXPECT_EQ(IdOf(lm, "hi"), 4u);
  EXPECT_TRUE(lm.IsInVocabulary("hi"));
  // A count of 1 is divided by 10000 here, not by the model's total of 1; otherwise the only known
  // word would score log 1 = 0.
  EXPECT_THAT(ScoreAfter(&lm, "", {"hi"}), FloatEq(logf(1.0f / 10000)));

  const DynamicLexicon& lexicon = *lm.dynamic_lexicon();
  LexiconNode node;
  ASSERT_TRUE(FindNode(lexicon, "hi", &node));
  EXPECT_EQ(lexicon.GetTermString(node), "hi");
  float log_prob = 0;
  EXPECT_TRUE(lexicon.GetTermLogProb(node, &log_prob));
  EXPECT_EQ(log_prob, kPrefixLogp);
  LexiconNode prefix;
  ASSERT_TRUE(FindNode(lexicon, "h", &prefix));
  // "h" is only on the way to "hi": it has a prefix log-probability but no term log-probability.
  EXPECT_FALSE(lexicon.IsTerminal(prefix));
  EXPECT_FALSE(lexicon.GetTermLogProb(prefix, &log_prob));
  EXPECT_TRUE(lexicon.GetPrefixLogProb(prefix, &log_prob));
  EXPECT_EQ(log_prob, kPrefixLogp);
  // The root stands for no code point, and -1 cannot be mistaken for one.
  EXPECT_EQ(lexicon.Root().label, -1);
  EXPECT_TRUE(lexicon.HasCodepointLabels());
}

// The decoder's cursors walk whole code points of any length.
TEST(DynamicLmTest, TheDecoderWalksTheWordsCodePointByCodePoint) {
  DynamicLm lm(3, kPrefixLogp, 100);
  // The words mix code points of one to four UTF-8 bytes, and two of them share the prefix "ca",
  // so the walk has to branch as well as decode.
  for (const char* word : {"caf\xC3\xA9", "cab", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80"}) {
    lm.AddOrIncrementTerm(word, "", 1, 1);
  }
  EXPECT_THAT(SomeWords(*lm.dynamic_lexicon(), 10, 8),
              UnorderedElementsAre("caf\xC3\xA9", "cab", "\xE6\x97\xA5\xE6\x9C\xAC",
                                   "\xF0\x9F\x98\x80"));
}

// Each order a cut sequence lacks costs one back-off step.
TEST(DynamicLmTest, ScoresWithTheFormulaOfTheBackOff) {
  DynamicLm lm(3, kPrefixLogp, 100);
  lm.AddOrIncrementTerm("v", "", 2, 1);
  lm.AddOrIncrementTerm("w", "v", 1, 1);  // v: 2, w: 1, v w: 1; total 3
  struct Case {
    const char* context;
    std::vector<StringPiece> words;
    float expected;
  };
  // The unigram count of 1 gives 1/10000 and the bigram count of 1 gives 1/100. With two words,
  // only the last is scored, given the one before it: {"v", "w"} gives 1/100, with no factor for
  // "v". An unknown context word cuts off everything up to and including itself. "u v" therefore
  // still leaves "v w" at a cost of 1, while "v u" leaves only "w" at a cost of 2.
  const Case cases[] = {
      {"", {"w"}, logf(1.0f / 10000)},
      {"v", {"w"}, logf(1.0f / 100)},
      {"", {"v", "w"}, logf(1.0f / 100)},
      {"u v", {"w"}, logf(1.0f / 100) - 1.0f},     // u unknown: only "v w"
      {"v v", {"w"}, logf(1.0f / 100) - 1.0f},     // "v v w" backs off once
      {"w", {"w"}, logf(1.0f / 10000) - 1.0f},     // "w w" backs off to "w"
      {"v", {"u"}, -kInf},                         // the scored word is unknown
      {"v u", {"w"}, logf(1.0f / 10000) - 2.0f},  // cut right before w
  };
  for (const Case& c : cases) {
    EXPECT_THAT(ScoreAfter(&lm, c.context, c.words), FloatEq(c.expected)) << c.context;
  }
}

TEST(DynamicLmTest, PredictsUserWordsByIdWithTheirPenalty) {
  DynamicLm lm(3, kPrefixLogp, 100);
  lm.AddOrIncrementTerm("a", "<S>", 1, 1);
  lm.AddOrIncrementTerm("b", "a", 2, 1);
  lm.AddOrIncrementTerm("c", "a", 1, 1);
  // The longer context also counts the shorter n-gram "a d", which is why "d" is offered after "a"
  // alone further down.
  lm.AddOrIncrementTerm("d", "<S> a", 1, 1);
  // "a <S>" stores id 0 after "a", which is never offered.
  lm.AddOrIncrementTerm("e", "a <S>", 1, 1);
  EXPECT_THAT(PredictAfter(&lm, "a"),
              ElementsAre(Pair("b", FloatEq(logf(2.0f / 100))), Pair("c", FloatEq(logf(1.0f / 100))),
                          Pair("d", FloatEq(logf(1.0f / 100)))));
  // "x" is unknown: the context is cut, and one order is missing.
  EXPECT_THAT(PredictAfter(&lm, "x a"),
              ElementsAre(Pair("b", FloatEq(logf(2.0f / 100) - 1.0f)),
                          Pair("c", FloatEq(logf(1.0f / 100) - 1.0f)),
                          Pair("d", FloatEq(logf(1.0f / 100) - 1.0f))));
  // "<S>" follows nothing; after "<S>" only words come, never a reserved term.
  EXPECT_THAT(PredictAfter(&lm, "<S>"), ElementsAre(Pair("a", FloatEq(logf(1.0f / 100))),
                                                    Pair("e", FloatEq(logf(1.0f / 100)))));
  // Without a context word there is nothing to follow, and known unigrams are not offered in its
  // place.
  EXPECT_THAT(PredictAfter(&lm, ""), IsEmpty());
}

TEST(DynamicLmTest, WordsLeaveWithAllTheirNgrams) {
  DynamicLm lm(3, kPrefixLogp, 100);
  EXPECT_EQ(lm.AddOrIncrementTerm("gone", "", 1, 1), 1);
  lm.AddOrIncrementTerm("next", "gone", 1, 1);
  lm.AddOrIncrementTerm("gone", "next", 1, 1);
  const uint32_t id = IdOf(lm, "gone");
  // "gone" has a count of 2 by now, one from each time it was added. Subtracting 10 takes it below
  // zero, which removes the word and returns 0 instead of a negative count.
  EXPECT_EQ(lm.AddOrIncrementTerm("gone", "", -10, 2), 0);
  EXPECT_FALSE(lm.IsInVocabulary("gone"));
  EXPECT_EQ(lm.GetNgramCount("next", ""), 1);
  EXPECT_EQ(lm.GetNgramCount("gone", "next"), 0);
  // A later word given the same id inherits nothing.
  EXPECT_EQ(lm.AddOrIncrementTerm("fresh", "", 1, 3), 1);
  // The freed id is handed out again. N-grams are kept by id, so any left behind would now read as
  // n-grams of "fresh".
  EXPECT_EQ(IdOf(lm, "fresh"), id);
  EXPECT_EQ(lm.GetNgramCount("fresh", "next"), 0);
  EXPECT_EQ(lm.GetNgramCount("next", "fresh"), 0);
  std::vector<DynamicLmEntry> entries;
  lm.GetNgrams("next", 0, &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].term, "next");
}

TEST(DynamicLmTest, RefusesReservedInvalidAndSurplusWords) {
  // Room for two words only. The refused texts in the loop must not use any of it, or "one" and
  // "two" would no longer fit.
  DynamicLm lm(3, kPrefixLogp, 2);
  for (const char* text : {"<S>", "</S>", "<UNK>", "<NONE>", "", "\xFF"}) {
    EXPECT_EQ(lm.AddOrIncrementTerm(text, "", 1, 1), 0) << text;
    lm.SetNgramCount(text, "", 3, 1);
  }
  EXPECT_EQ(lm.vocabulary_size(), 0);
  EXPECT_EQ(lm.dynamic_lexicon()->trie_map_lexicon()->RemoveTerm("<S>"), 2u);
  lm.AddOrIncrementTerm("one", "", 1, 1);
  lm.AddOrIncrementTerm("two", "", 1, 1);
  EXPECT_EQ(lm.AddOrIncrementTerm("three", "", 1, 1), 0);
  EXPECT_FALSE(lm.IsInVocabulary("three"));
  // A full vocabulary turns away new words only; a known word still counts up, here from 1 to 2.
  EXPECT_EQ(lm.AddOrIncrementTerm("two", "", 1, 1), 2);
}

TEST(DynamicLmTest, SetNgramCount) {
  DynamicLm lm(3, kPrefixLogp, 100);
  lm.SetNgramCount("b", "a", 7, 1);
  EXPECT_EQ(lm.GetNgramCount("b", "a"), 7);
  // Setting "a b" also gives the context word "a" a count of 7, while "b" becomes known without a
  // unigram of its own.
  EXPECT_EQ(lm.GetNgramCount("a", ""), 7);
  EXPECT_TRUE(lm.IsInVocabulary("b"));
  // Zeroing a bigram keeps a word whose own count is positive.
  lm.AddOrIncrementTerm("b", "", 2, 1);
  lm.SetNgramCount("b", "a", 0, 2);
  EXPECT_TRUE(lm.IsInVocabulary("b"));
  EXPECT_EQ(lm.GetNgramCount("b", "a"), 0);
  // Zeroing its unigram removes it with its n-grams; so does a negative count.
  lm.SetNgramCount("b", "", 0, 3);
  EXPECT_FALSE(lm.IsInVocabulary("b"));
  lm.SetNgramCount("c", "a", 4, 4);
  // "c" has no unigram, so nothing holds it in the vocabulary once its only bigram is gone. "b"
  // above stayed because its own count was 2.
  lm.SetNgramCount("c", "a", -5, 4);
  EXPECT_FALSE(lm.IsInVocabulary("c"));
  EXPECT_EQ(lm.GetNgramCount("c", "a"), 0);
  // A count past what the store holds saturates.
  lm.SetNgramCount("d", "", 0x7FFFFFFF, 5);
  EXPECT_EQ(lm.GetNgramCount("d", ""), 0xFFFFFF);
  // The saturated count is far above the divisor of 10000, yet the score must not rise above log 1
  // = 0.
  EXPECT_LE(ScoreAfter(&lm, "", {"d"}), 0.0f);
}

TEST(DynamicLmTest, GetNgramCountUsesTheLastContextWords) {
  DynamicLm lm(3, kPrefixLogp, 100);
  for (const char* word : {"a", "b", "c"}) lm.AddOrIncrementTerm(word, "", 1, 1);
  // With order 3 an n-gram has at most two context words, so this is kept as "b c d" and its
  // shorter endings. "x y b c" therefore finds the same count of 2, while "a" alone finds nothing.
  lm.AddOrIncrementTerm("d", "a b c", 2, 1);
  EXPECT_EQ(lm.GetNgramCount("d", "a b c"), 2);
  EXPECT_EQ(lm.GetNgramCount("d", "x y b c"), 2);
  EXPECT_EQ(lm.GetNgramCount("d", "c"), 2);
  EXPECT_EQ(lm.GetNgramCount("d", "a"), 0);
  EXPECT_EQ(lm.GetNgramCount("<S>", ""), 0);
}

TEST(DynamicLmTest, PruneRemovesTheLowestCountsFirst) {
  DynamicLm lm(2, kPrefixLogp, 100);
  // Counts 1 2 3 1 2 3 ... in id order; "<S>" has a low count of its own.
  for (int i = 0; i < 12; ++i) lm.AddOrIncrementTerm("w" + std::to_string(i), "", i % 3 + 1, i);
  lm.AddOrIncrementTerm("w11", "<S>", 1, 20);
  // Twelve words are within the limit of 13, so nothing goes. The limit of 8 below needs four to
  // go, exactly as many as have count 1.
  EXPECT_EQ(lm.PruneIfNeeded(13), 0);
  EXPECT_EQ(lm.PruneIfNeeded(8), 4);
  // The four words with count 1: w0 w3 w6 w9; "<S>" and its n-grams stay.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(lm.IsInVocabulary("w" + std::to_string(i)), i % 3 != 0) << i;
  }
  EXPECT_EQ(lm.GetNgramCount("w11", "<S>"), 1);
  EXPECT_EQ(lm.PruneIfNeeded(8), 0);

  // Words without a unigram count toward the size but are never chosen.
  DynamicLm bigrams(2, kPrefixLogp, 100);
  // Only "a" has a unigram, gained as the context of the others. Six x words and "a" make a size
  // of 7, but a limit of 5 removes nothing and a limit of 0 removes "a" alone.
  for (int i = 0; i < 6; ++i) bigrams.SetNgramCount("x" + std::to_string(i), "a", 1, 1);
  EXPECT_EQ(bigrams.vocabulary_size(), 7);
  EXPECT_EQ(bigrams.PruneIfNeeded(5), 0);
  EXPECT_EQ(bigrams.PruneIfNeeded(0), 1);
  EXPECT_FALSE(bigrams.IsInVocabulary("a"));
}

TEST(DynamicLmTest, ListsWordsWithUnigramsById) {
  DynamicLm lm(3, kPrefixLogp, 100);
  lm.AddOrIncrementTerm("b", "<S>", 1, 10);
  lm.AddOrIncrementTerm("a", "", 1, 30);
  lm.SetNgramCount("z", "b", 1, 40);  // z has no unigram
  std::vector<std::string> listed;
  // An empty cursor both starts the listing and marks its end. The words come in the order they
  // were learned, not by spelling.
  for (std::string cursor = lm.GetNextTerm("", 0); !cursor.empty();
       cursor = lm.GetNextTerm(cursor, 0)) {
    listed.push_back(cursor);
  }
  EXPECT_THAT(listed, ElementsAre("b", "a"));
  // "b" was last counted at 10 and is skipped by the minimum of 20. Using it as the context of "z"
  // at 40 did not refresh its unigram.
  EXPECT_EQ(lm.GetNextTerm("", 20), "a");
  std::vector<DynamicLmEntry> entries;
  lm.GetNgrams("b", 0, &entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].term, "b");
  EXPECT_EQ(entries[1].term, "b z");
  EXPECT_EQ(entries[1].timestamp, 40);
}

TEST(DynamicLmTest, AnOrderBelowOneBecomesOne) {
  // The capture must exist before the model, because the error is logged in the constructor.
  testing_support::LogCapture log;
  DynamicLm lm(0, kPrefixLogp, 100);
  EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr("Unsupported max_ngram_order 0, using 1")));
  EXPECT_EQ(lm.max_ngram_order(), 1);
  // With order 1 the context is dropped: the word is counted as a unigram, and the score below
  // pays no back-off step for the missing context.
  EXPECT_EQ(lm.AddOrIncrementTerm("b", "a", 1, 1), 1);
  lm.SetNgramCount("c", "a", 1, 1);
  EXPECT_EQ(lm.GetNgramCount("c", ""), 1);
  EXPECT_THAT(ScoreAfter(&lm, "a", {"b"}), FloatEq(logf(1.0f / 10000)));
}

}  // namespace
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
