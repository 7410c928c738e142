/*
 * Translates the decoder core's interfaces into lookups in a loaded static model. The lexicon
 * adapter turns a decoder node into a trie node id and reads text, children and log-probabilities
 * by it. The model adapter converts a context to term ids once, when it makes a scorer, and the
 * scorer passes those ids along with the words of each Score or Predict call.
 */
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"

#include <algorithm>
#include <limits>
#include <map>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

// Only the low 32 bits of a position are the node id.
int32_t NodeId(const LexiconNode& node) {
  return static_cast<int32_t>(static_cast<uint32_t>(node.position));
}

}  // namespace

std::string LoudsLexiconAdapter::GetTermString(const LexiconNode& node) const {
  std::string text;
  lexicon_->trie().AppendNodeText(NodeId(node), &text);
  return text;
}

void LoudsLexiconAdapter::GetChildren(const LexiconNode& node,
                                      std::vector<LexiconNode>* children) const {
  // The children are one run of ids, found from the trie's child table.
  const auto& trie = lexicon_->trie();
  uint32_t first, end;
  trie.ChildRange(NodeId(node), &first, &end);
  // Keeps child ids below the node count, whatever end the table gives. A node without children
  // leaves the output untouched.
  end = std::min(end, static_cast<uint32_t>(trie.num_nodes()));
  if (first >= end) return;
  const unsigned char* const labels = trie.label_bytes();
  const size_t size = children->size();
  // Children are appended after what the vector already holds. With 3 entries and the run 10 to 12
  // (end excluded), ids 10 and 11 land at indices 3 and 4. The write pointer is taken after
  // resizing, which may move the storage.
  children->resize(size + (end - first));
  LexiconNode* out = children->data() + size;
  for (uint32_t child = first; child < end; ++child, ++out) {
    out->label = labels[child];
    out->position = child;
  }
}

bool LoudsLexiconAdapter::GetTermLogProb(const LexiconNode& node, float* log_prob) const {
  return lexicon_->GetTermLogProb(NodeId(node), log_prob);
}

bool LoudsLexiconAdapter::GetPrefixLogProb(const LexiconNode& node, float* log_prob) const {
  // Without prefix values the lookup is skipped and *log_prob is left as it was.
  return lexicon_->has_prefix_logps() && lexicon_->GetPrefixLogProb(NodeId(node), log_prob);
}

bool LoudsLexiconAdapter::IsTerminal(const LexiconNode& node) const {
  float unused;
  return GetTermLogProb(node, &unused);
}

LoudsLmAdapter::LoudsLmAdapter(std::unique_ptr<::keyboard::lm::louds::LoudsLm> lm)
    : lm_(std::move(lm)), lexicon_(new LoudsLexiconAdapter(lm_->lexicon())) {}

// The lexicon adapter goes first, then the model.
LoudsLmAdapter::~LoudsLmAdapter() = default;

LanguageModelScorerInterface* LoudsLmAdapter::NewScorerOrNull(const StringPiece& context,
                                                               const StringPiece&) {
  // Only the last max_order - 1 words (split on single spaces, empty pieces
  // dropped) can matter, so they are taken from the end: a long context
  // costs no more than its last words.
  const size_t keep = static_cast<size_t>(std::max(lm_->max_order() - 1, 0));
  std::vector<std::string> words;
  if (static_cast<uint64_t>(context.size()) > input_limits::kMaxContextBytes) {
    LOG(ERROR) << "Context of " << context.size() << " bytes taken as none: longer than "
               << input_limits::kMaxContextBytes;
    return new LoudsLmScorer(this, {});
  }
  // Walks backwards, one piece per round. For "see  the" with two words to keep, it takes "the",
  // drops the empty piece between the spaces, then takes "see".
  for (size_t end = context.size(); words.size() < keep && end > 0;) {
    size_t begin = end;
    while (begin > 0 && context[begin - 1] != ' ') --begin;
    if (begin < end) words.emplace_back(context.data() + begin, end - begin);
    end = begin > 0 ? begin - 1 : 0;
  }
  // The words were collected newest first, while the scorer holds its ids oldest first.
  std::reverse(words.begin(), words.end());
  return new LoudsLmScorer(this, lm_->GetTermIds(words));
}

bool LoudsLmAdapter::IsInVocabulary(const StringPiece& term) {
  // Reserved terms count as known without a lookup; other terms must pass the same test as
  // IsTerminal.
  if (::keyboard::lm::IsReservedTerm(term)) return true;
  const ::keyboard::lm::louds::LoudsLexicon& lexicon = *lm_->lexicon();
  float unused;
  return lexicon.GetTermLogProb(lexicon.FindNode(term.data(), term.size()), &unused);
}

float LoudsLmScorer::AuxiliaryLogProb(int32_t) {
  // Probability 0 for any index, so this model adds nothing to a mixture of auxiliary values.
  return -std::numeric_limits<float>::infinity();
}

float LoudsLmScorer::Score(const std::vector<StringPiece>& words) {
  float log_prob;
  // log_prob is uninitialised until the lookup succeeds, so a failure must return before reading
  // it.
  if (!adapter_->lm().GetLogProb(context_ids_, words, &log_prob)) {
    return -std::numeric_limits<float>::infinity();
  }
  return log_prob;
}

void LoudsLmScorer::Predict(const std::vector<StringPiece>& words, int32_t num_requested,
                            std::vector<std::pair<std::string, float>>* predictions) {
  predictions->clear();
  // The map's ordering of std::string keys yields the byte order promised for the result.
  std::map<std::string, float> best;
  adapter_->lm().PredictNextTerms(context_ids_, words, num_requested, &best);
  predictions->assign(best.begin(), best.end());
}

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
