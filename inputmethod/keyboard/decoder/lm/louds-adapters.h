// A loaded static model seen through the decoder core's interfaces: its
// lexicon walked byte by byte, the model making scorers, and a scorer bound
// to one context.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_LM_LOUDS_ADAPTERS_H_
#define INPUTMETHOD_KEYBOARD_DECODER_LM_LOUDS_ADAPTERS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace decoder {
namespace lm {

// Nodes carry a UTF-8 byte as their label and the trie's node id as their
// position; the root is {0, 0}. Does not own the lexicon.
class LoudsLexiconAdapter : public LexiconInterface {
 public:
  explicit LoudsLexiconAdapter(const ::keyboard::lm::louds::LoudsLexicon* lexicon)
      : lexicon_(lexicon) {}

  LexiconNode Root() const override { return LexiconNode(); }
  std::string GetTermString(const LexiconNode& node) const override;
  void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const override;
  bool GetTermLogProb(const LexiconNode& node, float* log_prob) const override;
  bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const override;
  bool IsTerminal(const LexiconNode& node) const override;
  bool HasPrefixLogProbs() const override { return lexicon_->has_prefix_logps(); }
  // The decoder assembles code points from the bytes.
  bool HasCodepointLabels() const override { return false; }

 private:
  const ::keyboard::lm::louds::LoudsLexicon* lexicon_;
};

// Owns a loaded model and its lexicon adapter.
class LoudsLmAdapter : public LanguageModelInterface {
 public:
  explicit LoudsLmAdapter(std::unique_ptr<::keyboard::lm::louds::LoudsLm> lm);
  ~LoudsLmAdapter() override;

  LoudsLexiconAdapter* lexicon() const { return lexicon_.get(); }
  const ::keyboard::lm::louds::LoudsLm& lm() const { return *lm_; }

  // Never null; the second context is not read. A context past
  // input_limits::kMaxContextBytes is logged and taken as none.
  LanguageModelScorerInterface* NewScorerOrNull(const StringPiece& context,
                                                const StringPiece& second_context) override;
  bool CanPredict() override { return true; }
  bool IsInVocabulary(const StringPiece& term) override;

 private:
  std::unique_ptr<::keyboard::lm::louds::LoudsLm> lm_;
  std::unique_ptr<LoudsLexiconAdapter> lexicon_;
};

// The model bound to the term ids of one context, oldest first. Must not
// outlive its adapter.
class LoudsLmScorer : public LanguageModelScorerInterface {
 public:
  LoudsLmScorer(const LoudsLmAdapter* adapter, std::vector<uint16_t> context_ids)
      : adapter_(adapter), context_ids_(std::move(context_ids)) {}

  float AuxiliaryLogProb(int32_t index) override;
  // Negative infinity when the model cannot score the last word.
  float Score(const std::vector<StringPiece>& words) override;
  // Replaces *predictions with at most num_requested words, none reserved,
  // in byte order of the words.
  void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
               std::vector<std::pair<std::string, float>>* predictions) override;

  const std::vector<uint16_t>& context_ids() const { return context_ids_; }

 private:
  const LoudsLmAdapter* adapter_;
  std::vector<uint16_t> context_ids_;
};

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_LM_LOUDS_ADAPTERS_H_
