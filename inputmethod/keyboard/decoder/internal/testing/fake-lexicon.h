// An in-memory lexicon trie for tests, labelled by code points or by UTF-8
// bytes, with optional prefix log-probabilities. Node positions use the high
// 32 bits, so a caller that cuts them to 32 bits sees every node collide;
// benchmarks, whose figures must not show that, can ask for the low bits.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LEXICON_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LEXICON_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"

namespace keyboard {
namespace decoder {

class FakeLexicon : public LexiconInterface {
 public:
  enum class Labels { kCodepoints, kUtf8Bytes };
  // Where a node's number lies in its position.
  enum class Positions { kHighBits, kLowBits };

  // The root has label -1.
  explicit FakeLexicon(Labels labels, bool has_prefix_log_probs = false,
                       Positions positions = Positions::kHighBits);

  // A word in UTF-8; its code points or its bytes become the edge labels.
  void AddWord(const std::string& word, float log_prob);
  // A word as its raw label path, which may be anything, malformed UTF-8
  // included. Its term string is the labels as code points or as bytes.
  void AddLabels(const std::vector<int32_t>& labels, float log_prob);

  // Stores a look-ahead value for the node the prefix spells (made when
  // missing, without a word end).
  void SetPrefixLogProb(const std::string& prefix, float log_prob);
  // Gives every node without a stored value the best log-probability of the
  // words at or below it, as built lexicons do.
  void SetPrefixLogProbsFromWords();

  // The node a UTF-8 prefix spells; aborts when there is none.
  LexiconNode NodeFor(const std::string& prefix) const;

  LexiconNode Root() const override;
  std::string GetTermString(const LexiconNode& node) const override;
  void GetChildren(const LexiconNode& node,
                   std::vector<LexiconNode>* children) const override;
  bool GetTermLogProb(const LexiconNode& node, float* log_prob) const override;
  bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const override;
  bool IsTerminal(const LexiconNode& node) const override;
  bool HasPrefixLogProbs() const override { return has_prefix_log_probs_; }
  bool HasCodepointLabels() const override { return labels_ == Labels::kCodepoints; }

 private:
  struct Node {
    int32_t label = -1;
    std::string term;                      // text spelled from the root
    std::map<int32_t, uint32_t> children;  // label -> index, in label order
    bool is_terminal = false;
    float term_log_prob = 0.0f;
    bool has_prefix_log_prob = false;
    float prefix_log_prob = 0.0f;
  };

  std::vector<int32_t> LabelsOf(const std::string& text) const;
  uint32_t FindOrAddPath(const std::vector<int32_t>& labels);
  const Node& NodeAt(const LexiconNode& node) const;
  LexiconNode HandleOf(uint32_t index) const;

  const Labels labels_;
  const bool has_prefix_log_probs_;
  const Positions positions_;
  std::vector<Node> nodes_;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LEXICON_H_
