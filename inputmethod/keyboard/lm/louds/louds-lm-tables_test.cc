// The tables built at load (select hints, child tables, byte rows) must not
// change a single answer: every look-up, walk and score of a loaded model is
// compared with the plain walk over the same bytes, which enumerates a
// node's children bit by bit and builds nothing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "nlp/common/internal/quantizer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

namespace model_writer = keyboard::lm::louds::model_writer;

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// The node along the path, found child by child from the enumeration. The
// root's children are enumerated once per trie.
template <typename Trie, typename Label>
int32_t PlainFind(const Trie& trie, const Label* path, size_t length) {
  static const Trie* root_trie = nullptr;
  static std::vector<Label> root_labels;
  static std::vector<int32_t> root_nodes;
  if (root_trie != &trie) {
    root_labels.clear();
    root_nodes.clear();
    trie.GetChildren(0, &root_labels, &root_nodes);
    root_trie = &trie;
  }
  std::vector<Label> labels;
  std::vector<int32_t> nodes;
  int32_t node = 0;
  for (size_t i = 0; i < length; ++i) {
    labels.clear();
    nodes.clear();
    if (node == 0) {
      labels = root_labels;
      nodes = root_nodes;
    } else {
      trie.GetChildren(node, &labels, &nodes);
    }
    const auto it = std::find(labels.begin(), labels.end(), path[i]);
    if (it == labels.end()) return -1;
    node = nodes[it - labels.begin()];
  }
  return node;
}

class LoudsLmTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new model_writer::SyntheticModel(model_writer::BuildSyntheticModel(10000, 100000));
    lm_ = new LoudsLm(LoudsLmParams());
    ASSERT_TRUE(lm_->Map(model_->bytes.data(), model_->bytes.size()));
    // The same sections taken bare: no tables, no hints.
    Mapper mapper;
    mapper.Open(model_->bytes.data(), model_->bytes.size());
    Vector<char> params;
    std::string error;
    plain_lexicon_ = new LoudsLexicon;
    plain_ngrams_ = new LoudsLm::NgramTrie;
    ASSERT_TRUE(mapper.Skip(8) && ConsumeVector(&mapper, &params));
    ASSERT_TRUE(plain_lexicon_->Map(&mapper, &error)) << error;
    ASSERT_TRUE(plain_ngrams_->Consume(&mapper));
  }
  static void TearDownTestSuite() {
    delete plain_ngrams_;
    delete plain_lexicon_;
    delete lm_;
    delete model_;
  }

  // The term id of a word by the plain walk (every word has one here).
  static uint16_t PlainTermId(const std::string& word) {
    const uint32_t reserved = ReservedTermId(word);
    if (reserved < kFirstUnreservedId) return static_cast<uint16_t>(reserved);
    const int32_t node = PlainFind(plain_lexicon_->trie(), word.data(), word.size());
    const int32_t terminal = node < 0 ? -1 : plain_lexicon_->trie().GetTerminalId(node);
    return terminal < 0 ? kUnknownId : static_cast<uint16_t>(terminal + kFirstUnreservedId);
  }

  // The score of one word after context ids, by the plain walk: the
  // longest stored n-gram wins, each dropped position costs one back-off.
  static bool PlainLogProb(const std::vector<uint16_t>& context, const std::string& word,
                           float* log_prob) {
    const uint16_t id = PlainTermId(word);
    if (id != kUnknownId) {
      std::vector<uint16_t> ids = context;
      ids.push_back(id);
      return PlainIdsLogProb(ids, log_prob);
    }
    const int64_t missing = std::min<int64_t>(lm_->max_order(), context.size() + 1);
    const int32_t node = PlainFind(plain_lexicon_->trie(), word.data(), word.size());
    float lexicon_log_prob;
    if (!plain_lexicon_->GetTermLogProb(node, &lexicon_log_prob)) return false;
    *log_prob = lexicon_log_prob + static_cast<float>(missing - 1) * lm_->params().backoff_logp();
    return true;
  }

  // The score of the last id after the ones before it.
  static bool PlainIdsLogProb(const std::vector<uint16_t>& context, float* log_prob) {
    const LoudsLmParams& params = lm_->params();
    const EqualSizeBinQuantizer quantizer(params.quantizer_max(), 8);
    const float backoff = params.backoff_logp();
    const int32_t order = lm_->max_order();
    std::vector<uint16_t> ids;
    for (auto c = context.rbegin();
         c != context.rend() && *c != kUnknownId && static_cast<int32_t>(ids.size()) < order;
         ++c) {
      ids.push_back(*c);
    }
    if (ids.empty()) return false;
    std::reverse(ids.begin(), ids.end());
    const int64_t missing =
        std::min<int64_t>(order, context.size()) - static_cast<int64_t>(ids.size());
    float p = static_cast<float>(missing) * backoff;
    for (size_t oldest = 0; ids.size() - oldest >= 2; ++oldest) {
      const int32_t node = PlainFind(*plain_ngrams_, ids.data() + oldest, ids.size() - oldest);
      if (node >= 0) {
        *log_prob = p - quantizer.Decode(
                            plain_ngrams_->GetValue(plain_ngrams_->GetTerminalId(node)));
        return true;
      }
      p += backoff;
    }
    // The penalty is 0 in these models: adding it changes nothing.
    *log_prob = p - quantizer.Decode(plain_ngrams_->GetValue(ids.back()));
    return true;
  }

  // The model's words, their prefixes, extensions and changed bytes, and
  // bytes no word has.
  static std::vector<std::string> LookUpCases() {
    std::mt19937 random(7);
    std::vector<std::string> words(model_->words_by_term_id.begin() + kFirstUnreservedId,
                                   model_->words_by_term_id.end());
    const size_t num_words = words.size();
    for (size_t i = 0; i < num_words; ++i) {
      const std::string w = words[i];
      words.push_back(w.substr(0, w.size() - 1));
      words.push_back(w + static_cast<char>('a' + random() % 26));
      std::string changed = w;
      changed[random() % changed.size()] = static_cast<char>(random() % 256);
      words.push_back(changed);
    }
    words.push_back(std::string("\xff\x00z", 3));
    words.push_back("");
    return words;
  }

  static void ExpectPlainLookUps(const LoudsLexicon& lexicon,
                                 const std::vector<std::string>& words) {
    for (const std::string& w : words) {
      const int32_t expected = PlainFind(plain_lexicon_->trie(), w.data(), w.size());
      ASSERT_EQ(lexicon.FindNode(w.data(), static_cast<int32_t>(w.size())), expected) << w;
      ASSERT_EQ(lexicon.GetTermId(w), PlainTermId(w)) << w;
    }
  }

  static model_writer::SyntheticModel* model_;
  static LoudsLm* lm_;
  static LoudsLexicon* plain_lexicon_;
  static LoudsLm::NgramTrie* plain_ngrams_;
};

model_writer::SyntheticModel* LoudsLmTablesTest::model_ = nullptr;
LoudsLm* LoudsLmTablesTest::lm_ = nullptr;
LoudsLexicon* LoudsLmTablesTest::plain_lexicon_ = nullptr;
LoudsLm::NgramTrie* LoudsLmTablesTest::plain_ngrams_ = nullptr;

TEST_F(LoudsLmTablesTest, LexiconLookUpsMatchThePlainWalk) {
  ExpectPlainLookUps(*lm_->lexicon(), LookUpCases());
}

// Budgets that stop the tables at each of their parts: none, the terminal
// table alone, part of the child table, the child table without the prefix
// table, rows from the root, the prefix table of two bytes with next to no
// rows and with more, that of three bytes with next to no rows and with
// more, and everything. (Over this model's 26 letters the prefix tables
// take 3,452 and 40,980 bytes.)
TEST_F(LoudsLmTablesTest, LexiconLookUpsMatchThePlainWalkUnderEveryBudget) {
  Mapper mapper;
  mapper.Open(model_->bytes.data(), model_->bytes.size());
  Vector<char> params;
  std::string error;
  LoudsLexicon lexicon;
  ASSERT_TRUE(mapper.Skip(8) && ConsumeVector(&mapper, &params));
  ASSERT_TRUE(lexicon.Map(&mapper, &error)) << error;
  const std::vector<std::string> words = LookUpCases();
  // The terminal table: a byte per 8 nodes by the word, a base per 4
  // words; the child table: two bytes per node and the one past, a base
  // per 64 of them.
  const uint64_t nodes = static_cast<uint64_t>(plain_lexicon_->trie().num_nodes());
  const uint64_t words64 = (nodes + 63) / 64;
  const uint64_t terminals = words64 * 8 + (words64 + 3) / 4 * 4;
  const uint64_t children = terminals + (nodes + 1) * 2 + (nodes + 64) / 64 * 4;
  const uint64_t all = lexicon.BuildTables(uint64_t{1} << 40);
  for (const uint64_t budget :
       {uint64_t{0}, terminals, terminals + nodes, children, children + 2000, children + 3500,
        children + 20000, children + 41000, children + 60000, all}) {
    SCOPED_TRACE(budget);
    ASSERT_LE(lexicon.BuildTables(budget), budget);
    ExpectPlainLookUps(lexicon, words);
  }
}

TEST_F(LoudsLmTablesTest, NgramWalksMatchThePlainWalk) {
  std::mt19937 random(11);
  std::vector<std::vector<uint16_t>> paths;
  for (const auto& g : model_->bigrams) paths.push_back({g[0], g[1]});
  for (const auto& g : model_->trigrams) {
    paths.push_back({g[0], g[1], g[2]});
    // The same context with another last word, mostly not stored.
    paths.push_back({g[0], g[1], static_cast<uint16_t>(random() % 10010)});
  }
  for (int i = 0; i < 20000; ++i) {
    const size_t length = 1 + random() % 4;
    std::vector<uint16_t> path;
    for (size_t k = 0; k < length; ++k) path.push_back(static_cast<uint16_t>(random() % 10010));
    paths.push_back(path);
  }
  paths.push_back({65535});
  for (const auto& path : paths) {
    ASSERT_EQ(lm_->FindNgram(path.data(), path.size()),
              PlainFind(*plain_ngrams_, path.data(), path.size()));
  }
}

TEST_F(LoudsLmTablesTest, ScoresMatchThePlainWalkBitForBit) {
  const auto& words = model_->words_by_term_id;
  std::mt19937 random(13);
  struct Query {
    std::vector<uint16_t> context;
    std::string word;
  };
  std::vector<Query> queries;
  for (const auto& g : model_->trigrams) {
    queries.push_back({{g[0], g[1]}, words[g[2]]});
    // Back-off: an unrelated or unknown oldest word, or no context.
    queries.push_back({{static_cast<uint16_t>(4 + random() % 10000), g[1]}, words[g[2]]});
    queries.push_back({{kUnknownId, g[1]}, words[g[2]]});
    queries.push_back({{}, words[g[2]]});
  }
  for (const auto& g : model_->bigrams) queries.push_back({{g[0]}, words[g[1]]});
  // Words the model does not know, and a prefix that is no word.
  queries.push_back({{4, 5}, "qqqqqqqqqqqq"});
  queries.push_back({{4, 5}, words[4].substr(0, 1)});
  queries.push_back({{}, "</S>"});
  for (const Query& q : queries) {
    float expected = 0.0f;
    float actual = 0.0f;
    const bool known = PlainLogProb(q.context, q.word, &expected);
    ASSERT_EQ(lm_->GetLogProb(q.context, {StringPiece(q.word)}, &actual), known) << q.word;
    if (known) {
      ASSERT_EQ(Bits(actual), Bits(expected)) << q.word;
    }
    // The same from ids alone: the word's id ends the context.
    std::vector<uint16_t> ids = q.context;
    ids.push_back(static_cast<uint16_t>(lm_->lexicon()->GetTermId(q.word)));
    const bool known_from_ids = PlainIdsLogProb(ids, &expected);
    ASSERT_EQ(lm_->GetLogProb(ids, {}, &actual), known_from_ids) << q.word;
    if (known_from_ids) {
      ASSERT_EQ(Bits(actual), Bits(expected)) << q.word;
    }
  }
}

// Ids alone, as the scorer's callers give them: every stored n-gram, longer
// contexts than the order, unknown ids anywhere.
TEST_F(LoudsLmTablesTest, ScoresFromIdsMatchThePlainWalkBitForBit) {
  std::mt19937 random(17);
  const uint32_t limit = lm_->lexicon()->term_id_limit();
  std::vector<std::vector<uint16_t>> queries;
  for (const auto& g : model_->trigrams) {
    queries.push_back({g[0], g[1], g[2]});
    queries.push_back({static_cast<uint16_t>(4 + random() % 10000), g[0], g[1], g[2]});
    queries.push_back({g[0], kUnknownId, g[2]});
  }
  for (const auto& g : model_->bigrams) {
    queries.push_back({g[0], g[1]});
    queries.push_back({g[0], g[1], static_cast<uint16_t>(4 + random() % 10000)});
  }
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint16_t> ids(random() % 5);
    for (uint16_t& id : ids) id = static_cast<uint16_t>(random() % limit);
    queries.push_back(ids);
  }
  queries.push_back({kUnknownId});
  for (const auto& ids : queries) {
    float expected = 0.0f;
    float actual = 0.0f;
    const bool known = PlainIdsLogProb(ids, &expected);
    ASSERT_EQ(lm_->GetLogProb(ids, {}, &actual), known) << ids.size();
    if (known) {
      ASSERT_EQ(Bits(actual), Bits(expected)) << ids.size();
    }
  }
}

// Every node a word, so that the terminal counts reach their widest.
TEST(LoudsLexiconTablesTest, TermIdsWhereEveryNodeIsAWord) {
  model_writer::ModelBuilder builder;
  std::vector<std::string> words;
  for (char a = 'a'; a <= 'z'; ++a) {
    words.push_back({a});
    for (char b = 'a'; b <= 'z'; ++b) {
      words.push_back({a, b});
      for (char c = 'a'; c <= 'z'; ++c) words.push_back({a, b, c});
    }
  }
  for (const std::string& w : words) builder.AddWord(w, model_writer::Value::Code(1));
  const std::string bytes = model_writer::BuildModelBytes(&builder);
  LoudsLexicon tabled, plain;
  for (LoudsLexicon* lexicon : {&tabled, &plain}) {
    Mapper mapper;
    mapper.Open(bytes.data(), bytes.size());
    Vector<char> params;
    std::string error;
    ASSERT_TRUE(mapper.Skip(8) && ConsumeVector(&mapper, &params));
    ASSERT_TRUE(lexicon->Map(&mapper, &error)) << error;
  }
  ASSERT_GT(tabled.BuildTables(bytes.size()), 0u);
  words.push_back("zzzz");
  words.push_back("{");
  for (const std::string& w : words) ASSERT_EQ(tabled.GetTermId(w), plain.GetTermId(w)) << w;
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
