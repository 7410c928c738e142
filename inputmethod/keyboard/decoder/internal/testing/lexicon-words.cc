/*
 * Walks the lexicon level by level from the root, collecting the term strings of terminal nodes
 * until it has enough words, reaches the depth limit or runs out of nodes.
 */
#include "inputmethod/keyboard/decoder/internal/testing/lexicon-words.h"

#include <utility>

#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"

namespace keyboard {
namespace decoder {

std::vector<std::string> SomeWords(const LexiconInterface& lexicon, size_t max_words,
                                   int max_depth) {
  std::vector<std::string> words;
  std::vector<CodepointNode> frontier = {CodepointNode::Root(&lexicon)};
  for (int depth = 0; depth < max_depth && !frontier.empty() && words.size() < max_words;
       ++depth) {
    std::vector<CodepointNode> next;
    for (const CodepointNode& cursor : frontier) {
      // Tested before each expansion, so the last cursor expanded may take the level past 64; the
      // cursors after it are skipped, with everything below them.
      if (next.size() > 64) break;
      cursor.GetChildren(&next);
    }
    for (const CodepointNode& cursor : next) {
      if (words.size() < max_words && lexicon.IsTerminal(cursor.node())) {
        words.push_back(lexicon.GetTermString(cursor.node()));
      }
    }
    frontier = std::move(next);
  }
  return words;
}

}  // namespace decoder
}  // namespace keyboard
