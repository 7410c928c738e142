// A cursor into one lexicon that always stands after a whole code point,
// also on lexicons whose edges carry UTF-8 bytes, with the look-ahead
// log-probability of the prefix it spells.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CODEPOINT_NODE_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CODEPOINT_NODE_H_

#include <cstdint>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"

namespace keyboard {
namespace decoder {

class CodepointNode {
 public:
  CodepointNode() = default;
  CodepointNode(const LexiconNode& node, int32_t codepoint, float prefix_logp,
                const LexiconInterface* lexicon)
      : node_(node), codepoint_(codepoint), prefix_logp_(prefix_logp), lexicon_(lexicon) {}

  // The lexicon's root, code point 0, prefix log-probability 0.
  static CodepointNode Root(const LexiconInterface* lexicon);

  // Appends one cursor per code point that can follow this one, in the order
  // of the lexicon's children (of their byte sequences on a byte lexicon);
  // never clears. Aborts when a byte lexicon holds a path that is not
  // UTF-8-shaped: loaders refuse such lexicons before they reach the decoder.
  void GetChildren(std::vector<CodepointNode>* children) const;
  // The same with the caller's buffer for the lexicon's child list.
  void GetChildren(std::vector<CodepointNode>* children,
                   std::vector<LexiconNode>* scratch) const;

  // On a byte lexicon, the node of the code point's last byte.
  const LexiconNode& node() const { return node_; }
  // The code point the last step spelled; 0 at a root.
  int32_t codepoint() const { return codepoint_; }
  // 0 at a root and on lexicons without prefix log-probabilities.
  float prefix_logp() const { return prefix_logp_; }
  const LexiconInterface* lexicon() const { return lexicon_; }

  // Equal for two cursors of one lexicon exactly when they stand on one node.
  uint64_t GetNodeData() const { return node_.GetNodeData(); }

 private:
  // GetChildren from a cursor that does not lie in *children.
  void AppendChildren(std::vector<CodepointNode>* children,
                      std::vector<LexiconNode>* scratch) const;
  // Follows num_bytes more continuation bytes below this cursor, folding
  // their low six bits into the code point, and appends the cursors reached.
  void ExpandContinuationBytes(int32_t num_bytes,
                               std::vector<CodepointNode>* children) const;

  LexiconNode node_;
  int32_t codepoint_ = 0;
  float prefix_logp_ = 0.0f;
  const LexiconInterface* lexicon_ = nullptr;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CODEPOINT_NODE_H_
