/*
 * Moves a lexicon cursor forward by one whole code point at a time. Each step lists the lexicon's
 * direct children: code-point labels become cursors at once, while byte labels from 0x80 up are
 * followed recursively until the character is complete. Prefix log-probabilities are filled in
 * last, in one pass over the cursors just appended, so nodes in the middle of a character are not
 * asked for one.
 */
#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"

#include <algorithm>
#include <cstddef>

#include "inputmethod/keyboard/decoder/internal/thread-local.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace {

// The first-level child list of every expansion reuses its thread's buffer.
// Never destroyed: application threads may still decode during exit.
ThreadLocal<std::vector<LexiconNode>>* const kChildrenScratch =
    new ThreadLocal<std::vector<LexiconNode>>(std::vector<LexiconNode>());

}  // namespace

CodepointNode CodepointNode::Root(const LexiconInterface* lexicon) {
  return CodepointNode(lexicon->Root(), 0, 0.0f, lexicon);
}

void CodepointNode::GetChildren(std::vector<CodepointNode>* children) const {
  GetChildren(children, kChildrenScratch->GetOrCreate());
}

void CodepointNode::GetChildren(std::vector<CodepointNode>* children,
                                std::vector<LexiconNode>* scratch) const {
  // This cursor may lie in *children, which may move as it grows.
  const CodepointNode self = *this;
  self.AppendChildren(children, scratch);
}

void CodepointNode::AppendChildren(std::vector<CodepointNode>* children,
                                   std::vector<LexiconNode>* scratch) const {
  scratch->clear();
  lexicon_->GetChildren(node_, scratch);
  // Cursors before this index come from earlier calls and must keep their scores, so the last loop
  // starts here.
  const size_t first_new = children->size();
  // Grown geometrically: callers append many lists to one vector.
  if (children->capacity() < first_new + scratch->size()) {
    // On a byte lexicon this is only an estimate: one lead byte can yield several code points, and
    // later appends grow the vector further.
    children->reserve(std::max(first_new + scratch->size(), 2 * children->capacity()));
  }

  if (lexicon_->HasCodepointLabels()) {
    for (const LexiconNode& child : *scratch) {
      children->emplace_back(child, child.label, 0.0f, lexicon_);
    }
  } else {
    for (const LexiconNode& child : *scratch) {
      const int32_t byte = child.label;
      if (byte < 0x80) {
        children->emplace_back(child, byte, 0.0f, lexicon_);
        continue;
      }
      int32_t num_continuation_bytes;
      int32_t lead_bits;
      if (byte < 0xC0) {
        CHECK(false) << "First byte of utf8 character should not be between 0x80 and 0xbf.";
        continue;
      } else if (byte < 0xE0) {
        num_continuation_bytes = 1;
        lead_bits = byte & 0x1F;
      } else if (byte < 0xF0) {
        num_continuation_bytes = 2;
        lead_bits = byte & 0x0F;
      } else {
        num_continuation_bytes = 3;
        lead_bits = byte & 0x07;
      }
      // The temporary cursor holds just the lead byte's payload bits. For the bytes C3 A9, 0xC3 &
      // 0x1F gives 3, and the continuation step makes (3 << 6) | 0x29 = 0xE9.
      CodepointNode(child, lead_bits, 0.0f, lexicon_)
          .ExpandContinuationBytes(num_continuation_bytes, children);
    }
  }

  if (lexicon_->HasPrefixLogProbs()) {
    for (size_t i = first_new; i < children->size(); ++i) {
      CodepointNode& child = (*children)[i];
      float logp;
      // A node without a value of its own inherits that of the prefix it extends.
      child.prefix_logp_ =
          lexicon_->GetPrefixLogProb(child.node_, &logp) ? logp : prefix_logp_;
    }
  }
}

void CodepointNode::ExpandContinuationBytes(int32_t num_bytes,
                                            std::vector<CodepointNode>* children) const {
  // Only non-ASCII letters come here, so a local list costs little.
  std::vector<LexiconNode> next_utf8_bytes;
  // AppendChildren is still iterating over its scratch list, and each recursion level over its
  // own, so they cannot share one buffer.
  lexicon_->GetChildren(node_, &next_utf8_bytes);
  CHECK(next_utf8_bytes.size() > 0);
  for (const LexiconNode& next : next_utf8_bytes) {
    const CodepointNode cursor(next, (codepoint_ << 6) | (next.label & 0x3F), 0.0f,
                               lexicon_);
    if (num_bytes == 1) {
      children->push_back(cursor);
    } else {
      cursor.ExpandContinuationBytes(num_bytes - 1, children);
    }
  }
}

}  // namespace decoder
}  // namespace keyboard
