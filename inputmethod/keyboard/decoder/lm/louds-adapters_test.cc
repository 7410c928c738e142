/*
 * Checks the adapters against small models built in memory. Fixture turns a ModelBuilder into
 * bytes, maps them and makes scorers; the tests, apart from the one on code points, start from the
 * vocabulary in Words(). Expected ids and scores are mostly asked of the model itself, so the
 * checks are about how the adapters pass things on. The last test repeats a trie walk and a score
 * on several threads and compares each outcome with a run on one thread.
 */
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"
#include "inputmethod/keyboard/decoder/lm/testing/mapped-louds-adapter.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

using ::keyboard::lm::louds::model_writer::ModelBuilder;
using ::keyboard::lm::louds::model_writer::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Keeps the model bytes alive under the adapter.
struct Fixture {
  explicit Fixture(ModelBuilder builder, uint32_t max_order = 3) {
    builder.options().max_order = max_order;
    // The adapter goes on reading these bytes after mapping, so they are stored in the member
    // first and not changed later.
    bytes = ::keyboard::lm::louds::model_writer::BuildModelBytes(&builder);
    adapter = testing::MapLoudsLmAdapter(bytes);
    EXPECT_NE(adapter, nullptr);
  }
  std::vector<uint16_t> Ids(const std::vector<std::string>& words) const {
    return adapter->lm().GetTermIds(words);
  }
  std::unique_ptr<LoudsLmScorer> Scorer(const std::string& context) const {
    // Both returns of NewScorerOrNull make a LoudsLmScorer, so the downcast holds; it is needed to
    // reach context_ids(). The caller owns the scorer.
    return std::unique_ptr<LoudsLmScorer>(
        static_cast<LoudsLmScorer*>(adapter->NewScorerOrNull(context, "ignored")));
  }
  // Declared before adapter, so it is destroyed after it.
  std::string bytes;
  std::unique_ptr<LoudsLmAdapter> adapter;
};

// A lower code means a more probable word: codes are read back as negative log probabilities in
// proportion to the code.
ModelBuilder Words() {
  ModelBuilder b;
  b.AddWord("to", Value::Code(20));
  b.AddWord("top", Value::Code(40));
  b.AddWord("tea", Value::Code(30));
  b.AddWord("\xC3\xA9t\xC3\xA9", Value::Code(60));
  b.AddWord("a", Value::Code(10));
  b.AddNgram({"a", "tea"}, Value::Code(5));
  b.AddNgram({"a", "top"}, Value::Code(8));
  b.AddNgram({"a", "to"}, Value::Code(9));
  // Differs from the 8 of "a top", so a scorer that lost "to" from the context "to a" would give
  // another score.
  b.AddNgram({"to", "a", "top"}, Value::Code(1));
  return b;
}

TEST(LoudsLmAdapterTest, ScorersKeepTheLastWordsOfTheContext) {
  Fixture order3(Words());
  // Order 3 keeps two words. The leading, repeated and trailing spaces add no empty words, and
  // "top" is one word too far back.
  EXPECT_EQ(order3.Scorer("  top   a  to ")->context_ids(), order3.Ids({"a", "to"}));
  EXPECT_TRUE(order3.Scorer("")->context_ids().empty());
  EXPECT_TRUE(order3.Scorer("   ")->context_ids().empty());
  EXPECT_EQ(order3.Scorer("a")->context_ids(), order3.Ids({"a"}));
  // A context up to the limit costs only its last words; one byte more is
  // taken as none.
  std::string long_context(input_limits::kMaxContextBytes - 6, ' ');
  // These six bytes bring the context to exactly kMaxContextBytes.
  long_context += "top  a";
  EXPECT_EQ(order3.Scorer(long_context)->context_ids(), order3.Ids({"top", "a"}));
  testing_support::LogCapture log;
  // One more space changes none of the last words, so the empty ids can only come from the length
  // limit.
  EXPECT_TRUE(order3.Scorer(" " + long_context)->context_ids().empty());
  EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr("Context of 65537 bytes taken as none: "
                                                    "longer than 65536\n")));
  // An unknown word keeps its place in the context, as id 2, rather than being dropped.
  EXPECT_EQ(order3.Scorer("unknown to")->context_ids(), (std::vector<uint16_t>{2, order3.Ids({"to"})[0]}));
  Fixture order1(Words(), 1);
  // With order 1 there are 1 - 1 = 0 words to keep, so the context is not even split.
  EXPECT_TRUE(order1.Scorer("a to")->context_ids().empty());
  EXPECT_TRUE(order3.adapter->CanPredict());
}

// Covers the ways to miss: "t" stops inside the trie, "tops" runs past the leaf "top", and the
// empty term spells no word.
TEST(LoudsLmAdapterTest, Vocabulary) {
  Fixture m(Words());
  EXPECT_TRUE(m.adapter->IsInVocabulary("<S>"));
  EXPECT_TRUE(m.adapter->IsInVocabulary("</S>"));
  EXPECT_TRUE(m.adapter->IsInVocabulary("top"));
  EXPECT_FALSE(m.adapter->IsInVocabulary("t")) << "a prefix, not a word";
  EXPECT_FALSE(m.adapter->IsInVocabulary("tops"));
  EXPECT_FALSE(m.adapter->IsInVocabulary(""));
}

TEST(LoudsLmScorerTest, ScoresAndPredictions) {
  Fixture m(Words());
  // The trailing space must not count as a third, empty word.
  std::unique_ptr<LoudsLmScorer> scorer = m.Scorer("to a ");
  float expected = 0;
  ASSERT_TRUE(m.adapter->lm().GetLogProb(m.Ids({"to", "a"}), {"top"}, &expected));
  EXPECT_EQ(scorer->Score({"top"}), expected);
  EXPECT_EQ(scorer->Score({"nothing"}), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(scorer->AuxiliaryLogProb(7), -std::numeric_limits<float>::infinity());

  // In byte order of the words, not by score; count bounds the answer.
  std::vector<std::pair<std::string, float>> out = {{"stale", 0.0f}};
  // The stale entry has to go. After "a" the codes are tea 5, top 8 and to 9, so by score "top"
  // would come before "to"; byte order puts "to" first.
  m.Scorer("")->Predict({"a"}, 3, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].first, "tea");
  EXPECT_EQ(out[1].first, "to");
  EXPECT_EQ(out[2].first, "top");
  // With room for one word, "tea" is kept, and its value equals what Score gives for the same
  // words.
  m.Scorer("")->Predict({"a"}, 1, &out);
  EXPECT_THAT(out, ElementsAre(Pair("tea", m.Scorer("")->Score({"a", "tea"}))));
  m.Scorer("")->Predict({"a"}, 0, &out);
  EXPECT_TRUE(out.empty());
}

TEST(LoudsLexiconAdapterTest, WalksTheTrieByBytes) {
  Fixture m(Words());
  const LoudsLexiconAdapter& lexicon = *m.adapter->lexicon();
  EXPECT_FALSE(lexicon.HasCodepointLabels());
  EXPECT_FALSE(lexicon.HasPrefixLogProbs());
  const LexiconNode root = lexicon.Root();
  EXPECT_EQ(root.label, 0);
  EXPECT_EQ(root.GetNodeData(), 0u);
  EXPECT_EQ(lexicon.GetTermString(root), "");

  // Starts with one element to show that GetChildren appends: the first bytes a, t and 0xC3 land
  // at indexes 1 to 3.
  std::vector<LexiconNode> children(1);
  lexicon.GetChildren(root, &children);
  ASSERT_EQ(children.size(), 4u) << "one node was there before";
  EXPECT_EQ(children[1].label, 'a');
  EXPECT_EQ(children[2].label, 't');
  EXPECT_EQ(children[3].label, 0xC3) << "bytes are zero-extended, in unsigned order";
  EXPECT_TRUE(lexicon.IsTerminal(children[1]));
  EXPECT_FALSE(lexicon.IsTerminal(children[2]));
  float log_prob = 0;
  EXPECT_FALSE(lexicon.GetPrefixLogProb(children[2], &log_prob));

  // Down t, o, p: "top" is a leaf.
  LexiconNode node = children[2];
  for (char c : std::string("op")) {
    std::vector<LexiconNode> next;
    lexicon.GetChildren(node, &next);
    auto it = std::find_if(next.begin(), next.end(),
                           [c](const LexiconNode& n) { return n.label == c; });
    ASSERT_NE(it, next.end());
    node = *it;
  }
  EXPECT_EQ(lexicon.GetTermString(node), "top");
  ASSERT_TRUE(lexicon.GetTermLogProb(node, &log_prob));
  // Code 40 is read as -40 * 25 / 255, about -3.92.
  EXPECT_FLOAT_EQ(log_prob, -40.0f * 25.0f / 255.0f);
  std::vector<LexiconNode> leaf_children(2);
  lexicon.GetChildren(node, &leaf_children);
  EXPECT_EQ(leaf_children.size(), 2u) << "a leaf appends nothing";
}

TEST(LoudsLexiconAdapterTest, PrefixLogProbs) {
  ModelBuilder b = Words();
  // One prefix value is enough for the model to report that it has them. Code 51 reads as -51 * 25
  // / 255 = -5.
  b.AddPrefixValue("t", Value::Code(51));
  Fixture m(std::move(b));
  const LoudsLexiconAdapter& lexicon = *m.adapter->lexicon();
  ASSERT_TRUE(lexicon.HasPrefixLogProbs());
  std::vector<LexiconNode> children;
  lexicon.GetChildren(lexicon.Root(), &children);
  float log_prob = 0;
  ASSERT_TRUE(lexicon.GetPrefixLogProb(children[1], &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -5.0f);
  // children[0] is "a", which was given no prefix value, so the lookup fails even though the model
  // has some.
  EXPECT_FALSE(lexicon.GetPrefixLogProb(children[0], &log_prob));
}

// The decoder's code-point cursors over the byte trie of a loaded model.
TEST(LoudsLexiconAdapterTest, CodepointCursorsAssembleMultiByteLetters) {
  ModelBuilder b;
  // One letter of each UTF-8 length, from one byte to four.
  for (const char* word : {"e", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    b.AddWord(word, Value::Code(9));
  }
  Fixture m(std::move(b));
  std::vector<CodepointNode> children;
  // A single step of the cursor has to run through the whole byte sequence of a letter, so these
  // children are letters and not lead bytes.
  CodepointNode::Root(m.adapter->lexicon()).GetChildren(&children);
  std::vector<int32_t> codepoints;
  for (const CodepointNode& c : children) {
    codepoints.push_back(c.codepoint());
    // The cursor rests on the node of the letter's last byte; an earlier byte's node would not end
    // a word.
    EXPECT_TRUE(m.adapter->lexicon()->IsTerminal(c.node()));
  }
  EXPECT_THAT(codepoints, ElementsAre(0x65, 0xE9, 0x20AC, 0x1D11E));
}

// Sessions on several threads share one adapter; each thread's child
// buffers are its own.
TEST(LoudsLexiconAdapterTest, ThreadsWalkAndScoreAtOnce) {
  Fixture m(Words());
  const LoudsLexiconAdapter& lexicon = *m.adapter->lexicon();
  // Visits the trie level by level, noting words as they end, then adds a score. Repeating it
  // gives the threads time to overlap, and out keeps the last round only.
  auto walk = [&lexicon, &m](std::string* out) {
    for (int round = 0; round < 200; ++round) {
      out->clear();
      std::vector<LexiconNode> frontier = {lexicon.Root()};
      while (!frontier.empty()) {
        std::vector<LexiconNode> next;
        // GetChildren appends, so next collects the children of the whole frontier.
        for (const LexiconNode& node : frontier) lexicon.GetChildren(node, &next);
        for (const LexiconNode& node : next) {
          if (lexicon.IsTerminal(node)) *out += lexicon.GetTermString(node) + " ";
        }
        frontier = std::move(next);
      }
      std::unique_ptr<LoudsLmScorer> scorer = m.Scorer("to a");
      *out += std::to_string(scorer->Score({"top"}));
    }
  };
  std::string expected;
  // Runs before the other threads start, so it serves as the reference.
  walk(&expected);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  // results has its final size by now, so each pointer stays valid, and each string is written by
  // one thread and read only after the joins.
  for (std::string& result : results) threads.emplace_back(walk, &result);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
