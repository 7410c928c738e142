/*
 * Builds small models in memory, maps them and checks what their lexicons answer. Each test fills
 * a ModelBuilder and moves it into Loaded, which turns it into bytes and maps them. Words then
 * become nodes through FindNode, and the nodes go to the log-probability look-ups, while term ids
 * are looked up from the words themselves and turned back into text. Word sets are chosen so that
 * look-ups both with and without a term-id map are taken.
 */
#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using model_writer::ModelBuilder;
using model_writer::Value;

// A loaded model whose lexicon is under test.
class Loaded {
 public:
  // The builder is taken by value because BuildModelBytes works on it through a pointer. A failed
  // load is recorded without ending the test, as gtest's fatal assertions cannot be used in a
  // constructor.
  explicit Loaded(ModelBuilder builder) : bytes_(model_writer::BuildModelBytes(&builder)) {
    EXPECT_TRUE(lm_.Map(bytes_.data(), bytes_.size()));
  }
  const LoudsLexicon& lexicon() const { return *lm_.lexicon(); }
  int32_t Node(const std::string& word) const {
    return lexicon().FindNode(word.data(), static_cast<int32_t>(word.size()));
  }

 private:
  // Declared before lm_ and so destroyed after it: the mapped bytes must outlive the model.
  std::string bytes_;
  LoudsLm lm_{LoudsLmParams()};
};

// One word without a term id is enough to need a term-id map; otherwise an id is just the terminal
// id plus 4.
ModelBuilder Words(bool with_unmapped_word) {
  ModelBuilder b;
  b.AddWord("cat", Value::Code(51));
  b.AddWord("cats", Value::Code(102));
  b.AddWord("caf\xC3\xA9", Value::Code(10));
  b.AddWord("dog", Value::Code(255));
  if (with_unmapped_word) b.AddWord("cab", Value::Code(20), /*has_term_id=*/false);
  return b;
}

TEST(LoudsLexiconTest, WordsPrefixesAndTermIds) {
  for (bool with_map : {false, true}) {
    SCOPED_TRACE(with_map ? "with a term-id map" : "without a term-id map");
    ModelBuilder words = Words(with_map);
    // Starts as the reserved texts do, and is none of them.
    words.AddWord("<b>", Value::Code(30));
    Loaded m(std::move(words));
    const LoudsLexicon& lexicon = m.lexicon();
    float log_prob = 0;
    // A prefix that is not a word.
    ASSERT_GT(m.Node("ca"), 0);
    // The node exists, as cat passes through it, but no word ends there, so there is no terminal
    // to take a value from.
    EXPECT_FALSE(lexicon.GetTermLogProb(m.Node("ca"), &log_prob));
    EXPECT_EQ(lexicon.GetTermId("ca"), 2u);
    // Below c there is only a, so the walk leaves the trie at o.
    EXPECT_EQ(m.Node("cow"), -1);
    EXPECT_EQ(lexicon.GetTermId("cow"), 2u);
    EXPECT_EQ(m.Node(""), 0);
    EXPECT_FALSE(lexicon.GetTermLogProb(-1, &log_prob));
    // Values decode as -code * 25 / 255.
    ASSERT_TRUE(lexicon.GetTermLogProb(m.Node("cat"), &log_prob));
    EXPECT_FLOAT_EQ(log_prob, -5.0f);
    ASSERT_TRUE(lexicon.GetTermLogProb(m.Node("dog"), &log_prob));
    EXPECT_FLOAT_EQ(log_prob, -25.0f);
    // Reserved terms keep their ids whatever the trie holds.
    EXPECT_EQ(lexicon.GetTermId("</S>"), 1u);
    EXPECT_EQ(lexicon.GetTermId("<NONE>"), 3u);
    EXPECT_EQ(lexicon.GetTermString(3), "<NONE>");
    for (const char* word : {"cat", "cats", "caf\xC3\xA9", "dog", "<b>"}) {
      const uint32_t id = lexicon.GetTermId(word);
      EXPECT_GE(id, 4u) << word;
      EXPECT_EQ(lexicon.GetTermString(id), word);
    }
    // Both passes give five words an id, 4 to 8, so the limit is 9; cab adds a terminal but no id.
    EXPECT_EQ(lexicon.GetTermString(lexicon.term_id_limit()), "") << "names no word";
    EXPECT_EQ(lexicon.GetTermString(65535), "");
  }
}

TEST(LoudsLexiconTest, WordWithoutTermIdStillHasItsLogProb) {
  Loaded m(Words(/*with_unmapped_word=*/true));
  EXPECT_EQ(m.lexicon().GetTermId("cab"), 2u);
  float log_prob = 0;
  // The value is found by terminal id, before any mapping, so a clear map bit costs the word only
  // its term id.
  ASSERT_TRUE(m.lexicon().GetTermLogProb(m.Node("cab"), &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -20.0f * 25.0f / 255.0f);
  EXPECT_EQ(m.lexicon().term_id_limit(), 8u) << "the four reserved ids and four mapped words";
}

TEST(LoudsLexiconTest, WithoutExplicitTerminalsEveryNodeIsAWord) {
  ModelBuilder b;
  // Every node but the root then counts as a word, so each prefix of an added word must be added
  // too: ab needs a.
  b.options().lexicon_explicit_terminals = false;
  b.AddWord("a", Value::Code(1));
  b.AddWord("ab", Value::Code(2));
  b.AddWord("b", Value::Code(3));
  Loaded m(std::move(b));
  float log_prob = 0;
  EXPECT_FALSE(m.lexicon().GetTermLogProb(0, &log_prob)) << "the root is never a word";
  ASSERT_TRUE(m.lexicon().GetTermLogProb(m.Node("ab"), &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -2.0f * 25.0f / 255.0f);
  for (const char* word : {"a", "ab", "b"}) {
    EXPECT_EQ(m.lexicon().GetTermString(m.lexicon().GetTermId(word)), word);
  }
}

TEST(LoudsLexiconTest, PrefixLogProbs) {
  ModelBuilder b = Words(false);
  b.options().lexicon_range = 30.0f;
  // Prefix values share the words' quantizer, so with a range of 30 code 255 decodes to -30 and
  // code 0 to zero.
  b.AddPrefixValue("ca", Value::Code(255));
  b.AddPrefixValue("cat", Value::Code(0));
  Loaded m(std::move(b));
  ASSERT_TRUE(m.lexicon().has_prefix_logps());
  float log_prob = 1;
  ASSERT_TRUE(m.lexicon().GetPrefixLogProb(m.Node("ca"), &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -30.0f);
  ASSERT_TRUE(m.lexicon().GetPrefixLogProb(m.Node("cat"), &log_prob));
  EXPECT_EQ(log_prob, 0.0f);
  EXPECT_FALSE(m.lexicon().GetPrefixLogProb(m.Node("c"), &log_prob));
  EXPECT_FALSE(m.lexicon().GetPrefixLogProb(1000000, &log_prob)) << "beyond the bits";
  EXPECT_FALSE(m.lexicon().GetPrefixLogProb(-1, &log_prob));

  Loaded without(Words(false));
  EXPECT_FALSE(without.lexicon().has_prefix_logps());
  EXPECT_FALSE(without.lexicon().GetPrefixLogProb(without.Node("ca"), &log_prob));
}

// Words of repeated multi-byte code points beside a longer ASCII word and
// a few short ones: the UTF-8 rule hands debts down along the chain, whose
// end falls at every place within the groups of nodes the rule reads at
// once, with nodes after it.
TEST(LoudsLexiconTest, ChainsOfMultiByteCodePointsLoad) {
  for (const char* code_point : {"\xC3\xA9", "\xE8\xAA\x9E", "\xF0\x9F\x98\x80"}) {
    for (int ascii = 0; ascii < 4; ++ascii) {
      // While the chain is at most 40 bytes long, each depth below the first holds one q and one
      // chain byte, so a chain of L bytes ends at node 2L + ascii: 4 for a single two-byte code
      // point alone, 7 beside three short words.
      for (int repeats = 1; repeats <= 12; ++repeats) {
        std::string word;
        for (int r = 0; r < repeats; ++r) word += code_point;
        SCOPED_TRACE(word + " beside " + std::to_string(ascii) + " ASCII words");
        ModelBuilder b;
        b.AddWord(word, Value::Code(5));
        b.AddWord(std::string(40, 'q'), Value::Code(6));
        for (int a = 0; a < ascii; ++a) {
          b.AddWord(std::string(1, static_cast<char>('a' + a)), Value::Code(7));
        }
        Loaded m(std::move(b));
        EXPECT_GT(m.Node(word), 0);
      }
    }
  }
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
