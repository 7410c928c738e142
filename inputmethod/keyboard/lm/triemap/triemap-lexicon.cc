/*
 * Maps words to numeric ids and back, with the words held in a trie keyed by code point. An
 * entry's low value is the word's id, or kUnknownId when it is just a prefix of longer words, and
 * its next level holds the continuations. Levels below the root also carry a record under
 * kParentRecordKey that names the entry above, so that pruning and GetNodeString can climb without
 * a path. The trie alone is written to a file; id_to_term_, free_ids_ and last_id_ are kept beside
 * it by adding and removing, and Read has to rebuild them before it hands a lexicon out.
 */
#include "inputmethod/keyboard/lm/triemap/triemap-lexicon.h"

#include <algorithm>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/triemap/trie-block.h"
#include "inputmethod/keyboard/lm/triemap/trie-relocation.h"
#include "mobile/base/logging.h"
#include "strings/strcat.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace lm {
namespace {

// Stands for "no node" in a Node and for "no continuation" as the next level of an entry.
constexpr int32_t kNoLevel = -1;
// Bytes before the first entry of a trie buffer, and bytes per entry.
constexpr int64_t kTrieHeaderSize = 128;
constexpr int64_t kTrieEntrySize = 7;

// Looks at the level alone; it does not tell whether the trie holds such an entry.
bool IsValidNodeId(const TrieMapLexicon::Node& node) { return node.level != kNoLevel; }

// The code points of valid UTF-8, one at a time; none for invalid text.
class TextCodes {
 public:
  // The whole word is checked once here. Invalid text gets length 0 and is done at once, so Next
  // never meets a broken sequence and left_ comes down to exactly 0.
  explicit TextCodes(StringPiece word)
      : p_(word.data()), left_(IsStructurallyValidUtf8(word) ? static_cast<int>(word.size()) : 0) {}
  bool done() const { return left_ == 0; }
  // Call only while done() is false.
  uint32_t Next() {
    Rune rune;
    const int n = charntorune(&rune, p_, left_);
    p_ += n;
    left_ -= n;
    return static_cast<uint32_t>(rune);
  }

 private:
  const char* p_;
  int left_;
};

// Code points already decoded, one at a time.
class GivenCodes {
 public:
  // Keeps a reference, so the vector must outlive this object; copies share the vector but each
  // has its own position.
  explicit GivenCodes(const std::vector<int32_t>& codes) : codes_(codes) {}
  bool done() const { return i_ == codes_.size(); }
  uint32_t Next() { return static_cast<uint32_t>(codes_[i_++]); }

 private:
  const std::vector<int32_t>& codes_;
  size_t i_ = 0;
};

// Leaves the vector empty for invalid as well as for empty text, which AddTerm relies on to refuse
// both.
void ToCodes(StringPiece word, std::vector<int32_t>* codes) {
  codes->clear();
  for (TextCodes text(word); !text.done();) codes->push_back(static_cast<int32_t>(text.Next()));
}

// The node of the last code, each code's key in the level of the one
// before; false for none, or a code that is not there.
template <typename Codes>
bool FindAlong(const TrieMap& trie, Codes codes, TrieMapLexicon::Node* node,
               TrieMap::Result* result) {
  int32_t level = TrieMap::kRootLevel;
  while (!codes.done()) {
    const uint32_t code = codes.Next();
    const TrieMap::Result found = trie.LookUp(code, level);
    if (!found.mIsValid) return false;
    // Asked again after the code was taken, to know the last one. For "ab" the node is the level
    // below "a" with key 'b'. An entry that is merely a prefix counts as found, with kUnknownId as
    // its low value, and callers have to tell the two apart.
    if (codes.done()) {
      *node = {level, code};
      *result = found;
      return true;
    }
    if (found.mNextLevel < 0) return false;
    level = found.mNextLevel;
  }
  // Reached only when there were no codes at all; the outputs are then untouched.
  return false;
}

}  // namespace

TrieMapLexicon::TrieMapLexicon() : TrieMapLexicon(std::unique_ptr<TrieMap>(new TrieMap())) {}

// last_id_ starts at the last reserved id, so the first new word gets the one after it. A trie
// that already holds words needs RebuildIdMaps before ids are handed out.
TrieMapLexicon::TrieMapLexicon(std::unique_ptr<TrieMap> trie)
    : trie_(std::move(trie)), last_id_(kNoneId), id_to_term_(10) {
  id_to_term_.max_load_factor(1.0f);
}

TrieMapLexicon::~TrieMapLexicon() = default;

uint32_t TrieMapLexicon::AddTerm(StringPiece word, uint32_t high_value) {
  const uint32_t reserved = ReservedTermId(word);
  // A reserved text returns its fixed id and is not stored in the trie.
  if (reserved < kFirstUnreservedId) return reserved;
  std::vector<int32_t> codes;
  ToCodes(word, &codes);
  if (codes.empty()) return kUnknownId;
  return AddCodes(codes, high_value);
}

uint32_t TrieMapLexicon::AddCodes(const std::vector<int32_t>& codes, uint32_t high_value) {
  if (codes.empty()) {
    LOG(ERROR) << "CreateEntryForCodes failed";
    return kUnknownId;
  }
  // A stored word is found without rewriting its path.
  const uint32_t known = FindCodes(codes);
  // The high value given with a known word is dropped; the stored one stays. kUnknownId here means
  // either no entry or a mere prefix, and both go on below.
  if (known != kUnknownId) return known;
  int32_t level = TrieMap::kRootLevel;
  Node parent = {kNoLevel, 0};
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint32_t code = static_cast<uint32_t>(codes[i]);
    // Written before any entry of the level, so that a climb from an entry finds the way up. For a
    // level that exists already this stores the same values again.
    if (level != TrieMap::kRootLevel &&
        !trie_->Put(kParentRecordKey, static_cast<uint32_t>(parent.level), parent.key, level)) {
      break;
    }
    const TrieMap::Result found = trie_->LookUp(code, level);
    if (i + 1 < codes.size()) {
      // An entry that is there is left alone: writing kUnknownId over "a" while adding "ab" would
      // wipe out the id of "a".
      if (!found.mIsValid && !trie_->Put(code, kUnknownId, 0, level)) break;
      // Set before the next level is asked for, so that a failure there still prunes this entry.
      parent = {level, code};
      level = trie_->GetNextLevel(code, level);
      if (level == kNoLevel) break;
      continue;
    }
    if (found.mIsValid && found.mLowValue != kUnknownId) return found.mLowValue;
    const bool reuse = !free_ids_.empty();
    // Freed ids are used before new ones, the last freed first. This keeps ids dense, which the
    // range check in RebuildIdMaps depends on.
    const uint32_t id = reuse ? free_ids_.back() : static_cast<uint32_t>(last_id_) + 1;
    // The id is taken from the free list or the counter only after this succeeds, so a failed
    // write uses up none.
    if (!trie_->Put(code, id, high_value, level)) break;
    if (reuse) {
      free_ids_.pop_back();
    } else {
      last_id_ = static_cast<int32_t>(id);
    }
    id_to_term_[id] = CodepointsToUtf8(codes.data(), static_cast<int>(codes.size()));
    return id;
  }
  // The trie could not grow: take back the prefix entries no word uses, so
  // that nothing of the word stays behind.
  out_of_space_ = true;
  // The parent is the deepest prefix entry known to be stored. If "abc" fails at 'c' while "a" is
  // a word, the entry for 'b' goes and "a" stays. A failure at the first code leaves no parent and
  // nothing to prune.
  if (IsValidNodeId(parent)) PruneUpwards(parent);
  return kUnknownId;
}

bool TrieMapLexicon::FindNode(const std::vector<int32_t>& codes, Node* node,
                              TrieMap::Result* result) const {
  return FindAlong(*trie_, GivenCodes(codes), node, result);
}

// Code point by code point as they are decoded: a look-up gathers none.
bool TrieMapLexicon::FindNode(StringPiece word, Node* node, TrieMap::Result* result) const {
  return FindAlong(*trie_, TextCodes(word), node, result);
}

uint32_t TrieMapLexicon::FindCodes(const std::vector<int32_t>& codes) const {
  Node node;
  TrieMap::Result result;
  return FindNode(codes, &node, &result) ? result.mLowValue : kUnknownId;
}

uint32_t TrieMapLexicon::GetTermId(StringPiece word) const {
  const uint32_t reserved = ReservedTermId(word);
  // A reserved id above kUnknownId is not returned here, unlike in AddTerm, but goes on to the
  // trie look-up.
  if (reserved <= kUnknownId) return reserved;
  Node node;
  TrieMap::Result result;
  if (!FindNode(word, &node, &result)) return kUnknownId;
  return result.mLowValue;
}

// The pointer leads into id_to_term_, so it must not be used once the term has been removed.
const std::string* TrieMapLexicon::FindTermString(uint32_t id) const {
  if (id < kFirstUnreservedId) return nullptr;
  const auto it = id_to_term_.find(id);
  return it == id_to_term_.end() ? nullptr : &it->second;
}

std::string TrieMapLexicon::GetTermString(uint32_t id) const {
  if (id <= kUnknownId) return GetReservedTermString(id);
  const std::string* term = FindTermString(id);
  // An id that no word holds gives the text of the unknown term, not an empty string.
  return term != nullptr ? *term : GetReservedTermString(kUnknownId);
}

uint32_t TrieMapLexicon::RemoveTerm(StringPiece word) {
  // A reserved text is never a user word, even when some file stored it.
  if (IsReservedTerm(word)) return kUnknownId;
  Node node;
  TrieMap::Result result;
  // A mere prefix is not a word, so removing it changes nothing.
  if (!FindNode(word, &node, &result) || result.mLowValue == kUnknownId) return kUnknownId;
  const uint32_t id = RemoveTermAtNode(node.level, node.key);
  // RemoveTermAtNode updates the trie and the free ids but not this map, so the erase belongs to
  // the caller.
  id_to_term_.erase(id);
  return id;
}

uint32_t TrieMapLexicon::RemoveTermAtNode(int32_t level, uint32_t key) {
  const Node node_id = {level, key};
  CHECK(IsValidNodeId(node_id));
  // Read first, because the write below replaces the id. The entry must hold a word: the check
  // further down aborts on a reserved id.
  const uint32_t termid = trie_->LookUp(key, level).mLowValue;
  // Turned into a prefix rather than removed, since longer words may hang below it. Removing "a"
  // keeps the entry while "ab" exists; removing "ab" later prunes both.
  trie_->Put(key, kUnknownId, 0, level);
  CHECK(termid >= kFirstUnreservedId);
  free_ids_.push_back(termid);
  PruneUpwards(node_id);
  return termid;
}

void TrieMapLexicon::PruneUpwards(Node node) {
  for (;;) {
    const TrieMap::Result found = trie_->LookUp(node.key, node.level);
    // Stops at the first entry that is itself a word; the next check stops at one that still leads
    // to others.
    if (!found.mIsValid || found.mLowValue != kUnknownId) return;
    if (CountChildren(found.mNextLevel) != 0) return;
    trie_->Remove(node.key, node.level);
    if (node.level == TrieMap::kRootLevel) return;
    // The level can still be read after its entry was removed, because the parent record is not
    // among what is pruned.
    const TrieMap::Result parent_result = trie_->LookUp(kParentRecordKey, node.level);
    CHECK(parent_result.mIsValid);
    node = {static_cast<int32_t>(parent_result.mLowValue), parent_result.mHighValue};
  }
}

void TrieMapLexicon::GetChildren(int32_t level, uint32_t key, std::vector<Node>* children) const {
  VisitChildren(level, key, [children](const Node& child) { children->push_back(child); });
}

int32_t TrieMapLexicon::CountChildren(int32_t level) const {
  if (level == kNoLevel) return 0;
  TrieMap::WalkStack stack;
  trie_->StartWalk(level, &stack);
  int32_t count = 0;
  uint32_t key;
  while (trie_->NextEntry(&stack, &key).mIsValid) {
    // The parent record is no child. Without this test an emptied level would still count 1 and
    // pruning would never go past it.
    if (key != kParentRecordKey) ++count;
  }
  return count;
}

std::string TrieMapLexicon::GetNodeString(int32_t level, uint32_t key) const {
  if (level == kNoLevel || (level == TrieMap::kRootLevel && key == kRootKey)) return std::string();
  std::vector<int32_t> codes = {static_cast<int32_t>(key)};
  // Collects the code points from the last to the first, one level up per step, which is why they
  // are reversed afterwards. A level without a parent record aborts.
  while (level != TrieMap::kRootLevel) {
    const TrieMap::Result result = trie_->LookUp(kParentRecordKey, level);
    CHECK(result.mIsValid) << level;
    level = static_cast<int32_t>(result.mLowValue);
    codes.push_back(static_cast<int32_t>(result.mHighValue));
  }
  std::reverse(codes.begin(), codes.end());
  return CodepointsToUtf8(codes.data(), static_cast<int>(codes.size()));
}

// To be called before an update. The copy answers as the old trie did, so the id maps stay right
// without a rebuild.
void TrieMapLexicon::MakeRoom() { MakeTrieRoom(&trie_, &owned_bytes_); }

bool TrieMapLexicon::WriteToFile(FILE* stream) const { return trie_->WriteToFile(stream); }

// The trie is used in place, so the bytes must stay alive while it lies over them. *position moves
// only on success; on failure the result is null and the half-filled lexicon is dropped.
std::unique_ptr<TrieMapLexicon> TrieMapLexicon::Read(uint8_t* bytes, int64_t count,
                                                     int64_t* position) {
  int64_t end;
  std::unique_ptr<TrieMap> trie = ReadTrieBlock(bytes, count, *position, "TrieMapLexicon", &end);
  if (trie == nullptr) return nullptr;
  std::unique_ptr<TrieMapLexicon> lexicon(new TrieMapLexicon(std::move(trie)));
  std::string error;
  if (!lexicon->RebuildIdMaps(&error)) {
    LOG(ERROR) << "Cannot read TrieMapLexicon, damaged block: " << error;
    return nullptr;
  }
  *position = end;
  return lexicon;
}

// Walks the whole trie depth first with its own stack of frames instead of recursion, and refuses
// a structure that the other methods could not handle. On false the maps may be partly filled.
bool TrieMapLexicon::RebuildIdMaps(std::string* error) {
  // One frame per level on the current path.
  struct Frame {
    int32_t level;
    Node parent;
    size_t depth;  // code points of the path above this level
    // Counts entries other than the parent record: pruning can leave a level with the record
    // alone, and that is valid.
    bool has_entries;
    bool has_parent_record;
    TrieMap::WalkStack walk;
  };
  // With the tail at 198 this gives (198 - 128) / 7 = 10 entries, so ids up to kNoneId + 10 are
  // accepted.
  const int64_t entry_count =
      (static_cast<int64_t>(trie_->buffer().tail_position()) - kTrieHeaderSize) / kTrieEntrySize;
  // Ids are handed out densely, so no valid lexicon has more ids than entries.
  const int64_t max_id = static_cast<int64_t>(kNoneId) + entry_count;
  std::vector<Frame> frames(1);
  frames[0].level = TrieMap::kRootLevel;
  frames[0].parent = {kNoLevel, 0};
  frames[0].depth = 0;
  frames[0].has_entries = false;
  frames[0].has_parent_record = false;
  trie_->StartWalk(TrieMap::kRootLevel, &frames[0].walk);
  std::vector<int32_t> path;
  std::vector<uint32_t> ids;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    uint32_t key;
    const TrieMap::Result entry = trie_->NextEntry(&frame.walk, &key);
    if (!entry.mIsValid) {
      // Checked at the end of the level, so the record may come anywhere among its entries. A
      // level without entries needs none, as nothing climbs from it.
      if (frame.level != TrieMap::kRootLevel && frame.has_entries && !frame.has_parent_record) {
        *error = StrCat("level ", std::to_string(frame.level), " has no parent record");
        return false;
      }
      frames.pop_back();
      continue;
    }
    if (key == kParentRecordKey) {
      if (frame.level == TrieMap::kRootLevel) {
        *error = "the root level holds a parent record";
        return false;
      }
      // The record must name the entry the walk came down from, or pruning and GetNodeString would
      // climb to another word. A level linked from two entries cannot match both.
      if (entry.mLowValue != static_cast<uint32_t>(frame.parent.level) ||
          entry.mHighValue != frame.parent.key) {
        *error = StrCat("the parent record of level ", std::to_string(frame.level),
                        " names another node");
        return false;
      }
      frame.has_parent_record = true;
      continue;
    }
    frame.has_entries = true;
    // Only what valid UTF-8 spells, so that every word's text finds it again.
    if (key > static_cast<uint32_t>(Runemax) || (key >= 0xD800 && key <= 0xDFFF)) {
      *error = StrCat("key ", std::to_string(key), " is not a code point");
      return false;
    }
    // Cuts off what deeper levels have left behind: back in the root after "ab", the depth is 0
    // and the path starts anew.
    path.resize(frame.depth);
    path.push_back(static_cast<int32_t>(key));
    const uint32_t id = entry.mLowValue;
    if (id != kUnknownId) {
      // The upper bound also limits the gap loop at the end, which would otherwise fill free_ids_
      // with a huge range for a single large id.
      if (id < kFirstUnreservedId || static_cast<int64_t>(id) > max_id) {
        *error = StrCat("term id ", std::to_string(id), " is out of range");
        return false;
      }
      // emplace does not overwrite, so a second word with the same id shows up as a failed
      // insertion.
      const auto added =
          id_to_term_.emplace(id, CodepointsToUtf8(path.data(), static_cast<int>(path.size())));
      if (!added.second) {
        *error = StrCat("term id ", std::to_string(id), " is held by two words");
        return false;
      }
      // Such a word could be neither found nor removed by its text.
      if (IsReservedTerm(added.first->second)) {
        *error = StrCat("term id ", std::to_string(id), " spells a reserved term");
        return false;
      }
      ids.push_back(id);
    }
    if (entry.mNextLevel >= 0) {
      // Copied before the new frame is added, because growing the vector may move the frames and
      // leave the reference to the current one dangling.
      const Node parent = {frame.level, key};
      const size_t depth = path.size();
      frames.emplace_back();
      Frame& child = frames.back();
      child.level = entry.mNextLevel;
      child.parent = parent;
      child.depth = depth;
      child.has_entries = false;
      child.has_parent_record = false;
      trie_->StartWalk(child.level, &child.walk);
    }
  }
  // Every id between the reserved ones and the largest that no word holds
  // is free, handed out from the largest gap down.
  std::sort(ids.begin(), ids.end());
  uint32_t previous = kNoneId;
  for (const uint32_t id : ids) {
    // With kNoneId at 3 and the ids 4, 6 and 9 in use, 5, 7 and 8 become free. AddCodes takes from
    // the back, so 8 is reused first and 10 comes after the gaps are used up.
    for (uint32_t gap = previous + 1; gap < id; ++gap) free_ids_.push_back(gap);
    previous = id;
  }
  // Without any word this is kNoneId again, as in a new lexicon.
  last_id_ = static_cast<int32_t>(previous);
  return true;
}

}  // namespace lm
}  // namespace keyboard
