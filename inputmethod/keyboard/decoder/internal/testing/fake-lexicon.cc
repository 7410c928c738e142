/*
 * Keeps a trie in one vector of nodes, with the root at index 0, and hands nodes out as a label
 * plus a 64-bit position that encodes the index. Adding a word or prefix turns it into labels,
 * walks or extends the path and marks the node at its end. Queries decode the position back to an
 * index and abort if it does not fit. Nodes are only ever appended, so handles stay good while
 * more words are added.
 */
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"

#include <algorithm>
#include <limits>

#include "mobile/base/logging.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace decoder {
namespace {

// Node i sits at ((i + 1) << 32) | kTag, or with Positions::kLowBits at
// (kTag << 32) | (i + 1).
constexpr uint64_t kTag = 0x5EEDu;

}  // namespace

FakeLexicon::FakeLexicon(Labels labels, bool has_prefix_log_probs, Positions positions)
    : labels_(labels),
      has_prefix_log_probs_(has_prefix_log_probs),
      positions_(positions),
      nodes_(1) {}

std::vector<int32_t> FakeLexicon::LabelsOf(const std::string& text) const {
  std::vector<int32_t> labels;
  if (labels_ == Labels::kCodepoints) {
    Utf8ToCodepoints(text.data(), static_cast<int>(text.size()), &labels);
  } else {
    // Read as unsigned, so that bytes from 0x80 up become labels 128 to 255 and not negative ones.
    for (unsigned char byte : text) labels.push_back(byte);
  }
  return labels;
}

// Returns the index of the path's last node; an empty path gives the root. Adding "ab" and then
// "ac" to a fresh trie makes a = 1, b = 2 and c = 3, the second call reusing node 1.
uint32_t FakeLexicon::FindOrAddPath(const std::vector<int32_t>& labels) {
  uint32_t index = 0;
  for (int32_t label : labels) {
    auto found = nodes_[index].children.find(label);
    if (found != nodes_[index].children.end()) {
      index = found->second;
      continue;
    }
    const uint32_t child = static_cast<uint32_t>(nodes_.size());
    Node node;
    node.label = label;
    node.term = nodes_[index].term;
    // In byte mode a node inside a multi-byte character has a term that is not valid UTF-8 by
    // itself, such as "\xC3" on the way to "\xC3\xA9".
    if (labels_ == Labels::kCodepoints) {
      node.term += CodepointsToUtf8(&label, 1);
    } else {
      node.term += static_cast<char>(label);
    }
    // The edge is added before push_back, which may reallocate the vector and invalidate
    // references into it.
    nodes_[index].children.emplace(label, child);
    nodes_.push_back(std::move(node));
    index = child;
  }
  return index;
}

void FakeLexicon::AddWord(const std::string& word, float log_prob) {
  AddLabels(LabelsOf(word), log_prob);
}

void FakeLexicon::AddLabels(const std::vector<int32_t>& labels, float log_prob) {
  Node& node = nodes_[FindOrAddPath(labels)];
  // Adding the same path again just replaces its log-probability.
  node.is_terminal = true;
  node.term_log_prob = log_prob;
}

void FakeLexicon::SetPrefixLogProb(const std::string& prefix, float log_prob) {
  Node& node = nodes_[FindOrAddPath(LabelsOf(prefix))];
  node.has_prefix_log_prob = true;
  node.prefix_log_prob = log_prob;
}

void FakeLexicon::SetPrefixLogProbsFromWords() {
  // Children always come after their parent, so one backward pass sees every
  // subtree before its root.
  std::vector<float> best(nodes_.size(), -std::numeric_limits<float>::infinity());
  for (size_t i = nodes_.size(); i-- > 0;) {
    const Node& node = nodes_[i];
    if (node.is_terminal) best[i] = std::max(best[i], node.term_log_prob);
    for (const auto& child : node.children) best[i] = std::max(best[i], best[child.second]);
  }
  // Stored values do not influence their ancestors, because best was computed from the words
  // alone. A node with no word at or below it gets negative infinity.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].has_prefix_log_prob) continue;
    nodes_[i].has_prefix_log_prob = true;
    nodes_[i].prefix_log_prob = best[i];
  }
}

LexiconNode FakeLexicon::NodeFor(const std::string& prefix) const {
  uint32_t index = 0;
  for (int32_t label : LabelsOf(prefix)) {
    auto found = nodes_[index].children.find(label);
    CHECK(found != nodes_[index].children.end()) << "no node for \"" << prefix << "\"";
    index = found->second;
  }
  return HandleOf(index);
}

LexiconNode FakeLexicon::HandleOf(uint32_t index) const {
  // The root is number 1, so its position is (1 << 32) | 0x5EED with high bits and (0x5EED << 32)
  // | 1 with low bits.
  const uint64_t number = uint64_t{index} + 1;
  return LexiconNode{nodes_[index].label, positions_ == Positions::kHighBits
                                              ? (number << 32) | kTag
                                              : (kTag << 32) | number};
}

const FakeLexicon::Node& FakeLexicon::NodeAt(const LexiconNode& node) const {
  const uint64_t position = node.GetNodeData();
  const bool high = positions_ == Positions::kHighBits;
  const uint64_t tag = high ? position & 0xFFFFFFFFu : position >> 32;
  // A number of 0 wraps round to the largest uint64_t here, which the range check below rejects.
  const uint64_t index = (high ? position >> 32 : position & 0xFFFFFFFFu) - 1;
  CHECK(tag == kTag && index < nodes_.size())
      << "not a node of this lexicon: " << position;
  return nodes_[index];
}

LexiconNode FakeLexicon::Root() const { return HandleOf(0); }

std::string FakeLexicon::GetTermString(const LexiconNode& node) const {
  return NodeAt(node).term;
}

void FakeLexicon::GetChildren(const LexiconNode& node,
                              std::vector<LexiconNode>* children) const {
  // Appends in label order and leaves what the vector already holds.
  for (const auto& child : NodeAt(node).children) children->push_back(HandleOf(child.second));
}

bool FakeLexicon::GetTermLogProb(const LexiconNode& node, float* log_prob) const {
  const Node& n = NodeAt(node);
  if (!n.is_terminal) return false;
  *log_prob = n.term_log_prob;
  return true;
}

bool FakeLexicon::GetPrefixLogProb(const LexiconNode& node, float* log_prob) const {
  const Node& n = NodeAt(node);
  // Values can be stored in a lexicon built without prefix log-probabilities, but they are not
  // reported.
  if (!has_prefix_log_probs_ || !n.has_prefix_log_prob) return false;
  *log_prob = n.prefix_log_prob;
  return true;
}

bool FakeLexicon::IsTerminal(const LexiconNode& node) const { return NodeAt(node).is_terminal; }

}  // namespace decoder
}  // namespace keyboard
