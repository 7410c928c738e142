// Expanding a cursor is the inner step of the search: every expanded token
// asks for its children once per lexicon.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"

namespace {

using keyboard::decoder::CodepointNode;
using keyboard::decoder::FakeLexicon;
using keyboard::decoder::LexiconInterface;
using keyboard::decoder::LexiconNode;

// A frozen copy of a lexicon with every node's children side by side, as a
// built static lexicon keeps them, so that the figures show the cursor's own
// cost rather than the test lexicon's map walks.
class FlatLexicon : public LexiconInterface {
 public:
  explicit FlatLexicon(const LexiconInterface& source)
      : has_prefix_log_probs_(source.HasPrefixLogProbs()),
        has_codepoint_labels_(source.HasCodepointLabels()) {
    // Breadth first: the children of one node get consecutive numbers.
    std::vector<LexiconNode> order = {source.Root()};
    for (size_t i = 0; i < order.size(); ++i) {
      Node node;
      node.label = order[i].label;
      node.first_child = static_cast<uint32_t>(order.size());
      source.GetChildren(order[i], &order);
      node.num_children = static_cast<uint32_t>(order.size()) - node.first_child;
      node.is_terminal = source.GetTermLogProb(order[i], &node.term_log_prob);
      node.has_prefix_log_prob = source.GetPrefixLogProb(order[i], &node.prefix_log_prob);
      nodes_.push_back(node);
    }
  }

  LexiconNode Root() const override { return {0, 0}; }
  std::string GetTermString(const LexiconNode&) const override { return ""; }
  void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const override {
    const Node& n = nodes_[node.position];
    for (uint32_t c = n.first_child; c < n.first_child + n.num_children; ++c) {
      children->push_back({nodes_[c].label, c});
    }
  }
  bool GetTermLogProb(const LexiconNode& node, float* log_prob) const override {
    *log_prob = nodes_[node.position].term_log_prob;
    return nodes_[node.position].is_terminal;
  }
  bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const override {
    *log_prob = nodes_[node.position].prefix_log_prob;
    return nodes_[node.position].has_prefix_log_prob;
  }
  bool IsTerminal(const LexiconNode& node) const override {
    return nodes_[node.position].is_terminal;
  }
  bool HasPrefixLogProbs() const override { return has_prefix_log_probs_; }
  bool HasCodepointLabels() const override { return has_codepoint_labels_; }

 private:
  struct Node {
    int32_t label;
    uint32_t first_child;
    uint32_t num_children;
    bool is_terminal;
    bool has_prefix_log_prob;
    float term_log_prob;
    float prefix_log_prob;
  };

  const bool has_prefix_log_probs_;
  const bool has_codepoint_labels_;
  std::vector<Node> nodes_;
};

// Letters of a Latin-script language with a few accented ones, so that the
// byte lexicon meets two-byte code points on most levels.
const char* const kLetters[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
    "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "\xC3\xA0", "\xC3\xA7", "\xC3\xA8", "\xC3\xA9", "\xC3\xAA", "\xC3\xB4",
    "\xC3\xBC", "\xC5\x93"};

// 20000 random words of 2 to 9 letters, with prefix log-probabilities as a
// built lexicon has them.
FakeLexicon MakeLexicon(FakeLexicon::Labels labels) {
  FakeLexicon lexicon(labels, /*has_prefix_log_probs=*/true);
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> letter(0, std::size(kLetters) - 1);
  std::uniform_int_distribution<int> length(2, 9);
  std::uniform_real_distribution<float> log_prob(-18.0f, -4.0f);
  for (int i = 0; i < 20000; ++i) {
    std::string word;
    for (int n = length(random); n > 0; --n) word += kLetters[letter(random)];
    lexicon.AddWord(word, log_prob(random));
  }
  lexicon.SetPrefixLogProbsFromWords();
  return lexicon;
}

// state.range(0): 0 code-point labels, 1 byte labels; state.range(1): depth of
// the expanded cursor (0 is the root, with every letter as a child).
void BM_GetChildren(benchmark::State& state) {
  static const FlatLexicon* const kLexicons[] = {
      new FlatLexicon(MakeLexicon(FakeLexicon::Labels::kCodepoints)),
      new FlatLexicon(MakeLexicon(FakeLexicon::Labels::kUtf8Bytes))};
  const FlatLexicon& lexicon = *kLexicons[state.range(0)];
  // The cursors of one level, reached through the first children.
  std::vector<CodepointNode> level = {CodepointNode::Root(&lexicon)};
  for (int depth = 0; depth < state.range(1); ++depth) {
    std::vector<CodepointNode> next;
    for (const CodepointNode& cursor : level) cursor.GetChildren(&next);
    level.swap(next);
  }
  std::vector<CodepointNode> children;
  size_t i = 0;
  int64_t total_children = 0;
  for (auto _ : state) {
    children.clear();
    level[i].GetChildren(&children);
    total_children += children.size();
    benchmark::DoNotOptimize(children.data());
    if (++i == level.size()) i = 0;
  }
  state.counters["children/call"] =
      benchmark::Counter(static_cast<double>(total_children) / state.iterations());
}
BENCHMARK(BM_GetChildren)
    ->ArgNames({"bytes", "depth"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 2})
    ->Args({1, 2});

}  // namespace

BENCHMARK_MAIN();
