// The word store of a dynamic model: every learned word gets a 32-bit term
// id (from kFirstUnreservedId on), stored as a path of code points in a
// TrieMap whose bytes are the lexicon block of the model file.
//
// Levels hold code points as keys. The root level holds first code points;
// the child level of a key holds the code points that follow its prefix.
// A word's last code point has its term id as value, a prefix that is not a
// word has kUnknownId. Every level but the root holds a parent record under
// kParentRecordKey: {low = parent level, high = parent key}, so a node can
// be spelled back from two integers.
#ifndef INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LEXICON_H_
#define INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LEXICON_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace lm {

class TrieMapLexicon {
 public:
  static constexpr uint32_t kParentRecordKey = 0xFFFFFFFE;
  // Key of the root node, which stands for the empty prefix.
  static constexpr uint32_t kRootKey = 0xFFFFFFFF;

  // A node: the prefix that ends with key at level.
  struct Node {
    int32_t level;
    uint32_t key;
  };

  // A new, empty lexicon; the first new word gets kFirstUnreservedId.
  TrieMapLexicon();
  ~TrieMapLexicon();
  TrieMapLexicon(const TrieMapLexicon&) = delete;
  TrieMapLexicon& operator=(const TrieMapLexicon&) = delete;

  // The word's id, storing it when new: 0 to 3 for a reserved word (nothing
  // stored), kUnknownId for invalid or empty text and when the trie cannot
  // grow (nothing of the word is left behind then).
  uint32_t AddTerm(StringPiece word, uint32_t high_value);
  uint32_t AddCodes(const std::vector<int32_t>& codes, uint32_t high_value);

  // 0, 1, 2 for "<S>", "</S>", "<UNK>"; else the stored id, or kUnknownId.
  uint32_t GetTermId(StringPiece word) const;
  // The word of an id; "<UNK>" for an id that has none.
  std::string GetTermString(uint32_t id) const;
  // The word of an id, or null when the id has none (reserved ids included).
  const std::string* FindTermString(uint32_t id) const;

  // The removed word's id, or kUnknownId (nothing changed) when the text is
  // not a stored word or is a reserved term.
  uint32_t RemoveTerm(StringPiece word);
  // Removes the word ending at a terminal node; returns its id.
  uint32_t RemoveTermAtNode(int32_t level, uint32_t key);

  // Appends the nodes one code point below the node, in walk order.
  void GetChildren(int32_t level, uint32_t key, std::vector<Node>* children) const;
  // Calls visit(Node) for each of those nodes, allocating nothing.
  template <typename Visit>
  void VisitChildren(int32_t level, uint32_t key, Visit visit) const;
  // Live entries of the level other than its parent record; 0 for level -1.
  int32_t CountChildren(int32_t level) const;
  // The text from the root to the node.
  std::string GetNodeString(int32_t level, uint32_t key) const;

  // The lexicon block: [length][the trie's bytes].
  bool WriteToFile(FILE* stream) const;

  // A lexicon over the block at *position, used in place; null after one
  // ERROR line when the block does not fit or breaks the store's rules.
  static std::unique_ptr<TrieMapLexicon> Read(uint8_t* bytes, int64_t count, int64_t* position);

  int32_t vocabulary_size() const { return static_cast<int32_t>(id_to_term_.size()); }
  const std::unordered_map<uint32_t, std::string>& id_to_term() const { return id_to_term_; }
  const TrieMap& trie() const { return *trie_; }
  // Moves a loaded trie that runs low on room into bytes of its own (see
  // trie-relocation.h); nothing it answers or stores changes.
  void MakeRoom();

  // Some growth of the trie has failed; learning may stop.
  bool out_of_space() const { return out_of_space_; }

 private:
  explicit TrieMapLexicon(std::unique_ptr<TrieMap> trie);

  // The terminal node of the word and its look-up, when the path exists.
  bool FindNode(StringPiece word, Node* node, TrieMap::Result* result) const;
  bool FindNode(const std::vector<int32_t>& codes, Node* node, TrieMap::Result* result) const;
  // The stored id of the word spelled by the codes, or kUnknownId.
  uint32_t FindCodes(const std::vector<int32_t>& codes) const;
  // Removes the node and then its ancestors while each is neither a word
  // nor a prefix of one.
  void PruneUpwards(Node node);
  // Checks the lexicon's own rules and fills the id maps; false with the
  // fault in *error.
  bool RebuildIdMaps(std::string* error);

  // The trie's bytes once it has moved out of the loaded ones.
  std::unique_ptr<uint8_t[]> owned_bytes_;
  std::unique_ptr<TrieMap> trie_;
  std::vector<uint32_t> free_ids_;
  int32_t last_id_;
  std::unordered_map<uint32_t, std::string> id_to_term_;
  bool out_of_space_ = false;
};

template <typename Visit>
void TrieMapLexicon::VisitChildren(int32_t level, uint32_t key, Visit visit) const {
  int32_t walked = TrieMap::kRootLevel;
  if (level != TrieMap::kRootLevel || key != kRootKey) {
    const TrieMap::Result found = trie_->LookUp(key, level);
    if (!found.mIsValid || found.mNextLevel < 0) return;
    walked = found.mNextLevel;
  }
  TrieMap::WalkStack stack;
  trie_->StartWalk(walked, &stack);
  uint32_t child;
  while (trie_->NextEntry(&stack, &child).mIsValid) {
    if (child != kParentRecordKey) visit(Node{walked, child});
  }
}

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LEXICON_H_
