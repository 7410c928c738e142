// A lexicon trie as the decoder walks it, one edge label at a time.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LEXICON_INTERFACE_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LEXICON_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace keyboard {
namespace decoder {

// Value handle of one trie node. Two nodes of one lexicon are the same node
// exactly when their GetNodeData() values are equal.
struct LexiconNode {
  // The label of the edge into the node: a code point when the lexicon's
  // HasCodepointLabels() is true, else one UTF-8 byte. The root's label is
  // the lexicon's own choice.
  int32_t label = 0;
  // Where the node is, in the lexicon's own terms.
  uint64_t position = 0;

  uint64_t GetNodeData() const { return position; }
};

class LexiconInterface {
 public:
  virtual ~LexiconInterface() = default;

  virtual LexiconNode Root() const = 0;
  // The text spelled by the labels from the root to the node.
  virtual std::string GetTermString(const LexiconNode& node) const = 0;
  // Appends one node per child, in the lexicon's child order; never clears.
  virtual void GetChildren(const LexiconNode& node,
                           std::vector<LexiconNode>* children) const = 0;
  // False when no word ends at the node.
  virtual bool GetTermLogProb(const LexiconNode& node, float* log_prob) const = 0;
  // The look-ahead log-probability of the prefix the node spells; false when
  // the lexicon holds none for it.
  virtual bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const = 0;
  virtual bool IsTerminal(const LexiconNode& node) const = 0;
  virtual bool HasPrefixLogProbs() const = 0;
  // True: child labels are whole code points; false: UTF-8 bytes.
  virtual bool HasCodepointLabels() const = 0;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LEXICON_INTERFACE_H_
