// The per-thread state of one decoder for one keyboard: a time-synchronous
// beam search over the rows of a touch sequence, whose hypotheses (tokens)
// walk the decoder's lexicons letter by letter and are scored by the spatial
// model and the language models.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_SESSION_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_SESSION_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"
#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"
#include "inputmethod/keyboard/decoder/internal/decoder-result.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"
#include "inputmethod/keyboard/decoder/proto/decoder-debug.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace decoder {

inline constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// Orders scores with NaN as negative infinity, so that a NaN from a model
// can never win a comparison.
inline float OrderedScore(float score) { return score != score ? kNegativeInfinity : score; }

// A run of cursors, of one code point or of one token: a view that stays
// valid while the vector it looks into is left alone.
class NodeSpan {
 public:
  NodeSpan(const CodepointNode* data, size_t size) : data_(data), size_(size) {}
  NodeSpan(const std::vector<CodepointNode>& nodes)  // NOLINT: a view of the whole vector
      : data_(nodes.data()), size_(nodes.size()) {}

  size_t size() const { return size_; }
  const CodepointNode& operator[](size_t i) const { return data_[i]; }
  const CodepointNode* begin() const { return data_; }
  const CodepointNode* end() const { return data_ + size_; }

 private:
  const CodepointNode* data_;
  size_t size_;
};

// Blocks of one size kept for reuse once freed: the hash maps of a session
// add and drop entries all through a decode, and their nodes need not go
// back to the heap each time. Other sizes go to the heap. Outlives the
// maps that use it; one session, one thread.
class BlockRecycler {
 public:
  BlockRecycler() = default;
  BlockRecycler(const BlockRecycler&) = delete;
  BlockRecycler& operator=(const BlockRecycler&) = delete;
  ~BlockRecycler();

  // Only single objects (the maps' nodes, not their bucket arrays) are
  // kept, of the size of the first one asked for.
  void* Allocate(size_t bytes, bool single);
  void Deallocate(void* block, size_t bytes, bool single);

 private:
  size_t block_bytes_ = 0;
  std::vector<void*> free_blocks_;
};

// An allocator over a recycler; a map that uses it behaves as with the
// standard allocator (the order of its entries depends on hashes and
// insertions, not on addresses).
template <typename T>
class RecyclingAllocator {
 public:
  using value_type = T;

  explicit RecyclingAllocator(BlockRecycler* recycler) : recycler_(recycler) {}
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U>& other)  // NOLINT: rebinding
      : recycler_(other.recycler()) {}

  T* allocate(size_t n) { return static_cast<T*>(recycler_->Allocate(n * sizeof(T), n == 1)); }
  void deallocate(T* p, size_t n) { recycler_->Deallocate(p, n * sizeof(T), n == 1); }

  BlockRecycler* recycler() const { return recycler_; }
  template <typename U>
  bool operator==(const RecyclingAllocator<U>& other) const {
    return recycler_ == other.recycler();
  }
  template <typename U>
  bool operator!=(const RecyclingAllocator<U>& other) const {
    return recycler_ != other.recycler();
  }

 private:
  BlockRecycler* recycler_;
};

// The children of every node expanded in one decode, each list found once:
// many tokens (other keys, other word histories, variants, the start of
// every next word) stand on one node. Lexicons do not change during a
// decode, so the lists are cleared between decodes only.
class ChildrenCache {
 public:
  ChildrenCache() : ranges_(10, KeyHash(), std::equal_to<Key>(), Allocator(&recycler_)) {}

  // What node.GetChildren appends; valid until the next Find, FindSorted or
  // Clear.
  NodeSpan Find(const CodepointNode& node);
  // The same sorted stably by code point.
  NodeSpan FindSorted(const CodepointNode& node);
  // Keeps the buffers.
  void Clear();
  // A buffer for merging child lists.
  std::vector<CodepointNode>* merge_buffer() { return &merge_buffer_; }

 private:
  // A child list depends on the cursor's node and, for children without a
  // look-ahead value of their own, its prefix log-probability.
  struct Key {
    const LexiconInterface* lexicon;
    uint64_t position;
    int32_t label;
    uint32_t prefix_logp_bits;
    bool operator==(const Key& other) const {
      return lexicon == other.lexicon && position == other.position && label == other.label &&
             prefix_logp_bits == other.prefix_logp_bits;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct Range {
    uint32_t begin;
    uint32_t size;
    // Where the sorted list starts: begin when the list is sorted.
    uint32_t sorted_begin;
  };

  const Range* FindRange(const CodepointNode& node);

  using Allocator = RecyclingAllocator<std::pair<const Key, Range>>;

  BlockRecycler recycler_;
  std::unordered_map<Key, Range, KeyHash, std::equal_to<Key>, Allocator> ranges_;
  std::vector<CodepointNode> children_;
  std::vector<LexiconNode> scratch_;
  std::vector<CodepointNode> merge_buffer_;
};

// One hypothesis of the search: the letters so far as positions in every
// lexicon that holds them, the keys that typed the last letters, the words
// finished before the current one, and its spatial scores. A plain record:
// the session reads and writes the members directly.
class Token {
 public:
  Token() = default;
  Token(const Token&) = default;
  Token& operator=(const Token&) = default;
  Token(Token&&) = default;
  Token& operator=(Token&&) = default;

  const std::vector<CodepointNode>* nodes() const { return &nodes_; }

  // (look-ahead + history) + the better committed score: the total used for
  // pruning, ordering and every beam test.
  float Total() const {
    return (lookahead_logp_ + history_logp_) +
           std::max(committed_in_segment_, committed_at_key_);
  }
  // The same over the pending scores when they are usable, else Total().
  float CurrentTotal() const;

  // Fills children_ once: per code point, the child positions in every
  // lexicon, lexicons in list order.
  void BuildChildrenMap(ChildrenCache* cache);
  // This token becomes the child of parent for the nodes, typed on key.
  void InitChild(NodeSpan nodes, const Token& parent, int16_t key,
                 const DecoderParams& params);
  // This token, which holds the root nodes, becomes the start of the next
  // word after the finished one.
  void InitNextWord(const Token& finished, int32_t history_id, float word_score);
  // Some lexicon ends a word at its node.
  bool IsWordEnd() const;
  // The pending row and scores become the committed ones; the pending
  // scores become impossible.
  void CommitPending();

  // One position per lexicon that holds the current word's prefix, in the
  // decoder's lexicon order.
  std::vector<CodepointNode> nodes_;
  // Key of the current letter; -1 none.
  int16_t key_ = -1;
  // Key of the letter before; the start of a gesture segment.
  int16_t prev_key_ = -1;
  // Key of a letter entered without a touch, which a later touch may claim.
  int16_t skipped_key_ = -1;
  float lookahead_logp_ = 0.0f;
  // Language-model score of the finished words.
  float history_logp_ = 0.0f;
  // The finished words' list; -1 while the first word is typed.
  int32_t history_id_ = -1;
  int16_t committed_row_ = -1;
  // Spatial score of a path at key_.
  float committed_at_key_ = 0.0f;
  // Spatial score of a gesture path between prev_key_ and key_.
  float committed_in_segment_ = 0.0f;
  int16_t pending_row_ = -1;
  float pending_at_key_ = 0.0f;
  float pending_in_segment_ = 0.0f;
  bool children_built_ = false;
  // The next letters, ascending by code point and, within one, in lexicon
  // order; each code point's run is what an ordered map from code point to
  // positions would hold, without an allocation per entry.
  std::vector<CodepointNode> children_;
};

// Total of a greater than total of b (NaN as negative infinity).
inline bool TokenScoreGreater(const Token& a, const Token& b) {
  return OrderedScore(a.Total()) > OrderedScore(b.Total());
}

// Hypotheses that reach one key are recombined into one token.
struct TokenKey {
  uint8_t lexicon_index;
  uint64_t node_data;
  int32_t history_id;
  // Gestures: the token's key; taps: always -1.
  int16_t key;

  bool operator==(const TokenKey& other) const {
    return lexicon_index == other.lexicon_index && node_data == other.node_data &&
           history_id == other.history_id && key == other.key;
  }
};

inline constexpr uint32_t kTokenKeyHashMultiplier = 0x5BD1E995u;
inline constexpr uint32_t kTokenKeyHashSeed = 0x58B0F503u;

struct TokenKeyHash {
  size_t operator()(const TokenKey& key) const {
    const auto rotl21 = [](uint32_t h) { return (h << 21) | (h >> 11); };
    uint32_t h = (static_cast<uint32_t>(key.history_id) + kTokenKeyHashSeed) *
                 kTokenKeyHashMultiplier;
    h = rotl21(h);
    h = (h + static_cast<uint32_t>(key.node_data)) * kTokenKeyHashMultiplier;
    return rotl21(h) + key.lexicon_index;
  }
};

// All tokens of a session, sized once; the free list is a stack.
class TokenPool {
 public:
  // Every token free; the first Take returns the last token.
  explicit TokenPool(int32_t size);

  TokenPool(const TokenPool&) = delete;
  TokenPool& operator=(const TokenPool&) = delete;

  // Null when every token is in use.
  Token* Take() {
    if (free_tokens_.empty()) return nullptr;
    Token* token = free_tokens_.back();
    free_tokens_.pop_back();
    return token;
  }
  void Release(Token* token) { free_tokens_.push_back(token); }
  // Every token free again.
  void Reset();

  size_t size() const { return tokens_.size(); }
  size_t free_count() const { return free_tokens_.size(); }
  // The token's position in the pool: the order in which the search visits
  // tokens whenever the order could matter.
  size_t IndexOf(const Token* token) const { return static_cast<size_t>(token - tokens_.data()); }
  Token* At(size_t index) { return &tokens_[index]; }

 private:
  std::vector<Token> tokens_;
  std::deque<Token*> free_tokens_;
};

// Copies of the best N tokens pushed.
class TokenNBest {
 public:
  explicit TokenNBest(int32_t capacity) : capacity_(capacity) {}

  // Keeps a copy when t is among the N best so far; a tie with the worst
  // kept token keeps the older one.
  void Push(const Token& t);
  // The kept tokens, best first; leaves the container empty.
  std::vector<Token> Take();

 private:
  enum class State { kFilling, kHeap };

  // Once full: N heap entries, worst at the front, then one spare slot.
  std::vector<Token> tokens_;
  int32_t capacity_;
  State heap_built_ = State::kFilling;
};

// Results by word, so that each word is held once with its best total.
using ResultIndex = std::unordered_map<std::string, size_t>;

// Adds r, or keeps only the better of r and the result of the same word.
void AddResult(const DecoderResult& r, std::vector<DecoderResult>* results,
               ResultIndex* index);

class DecoderSession : public DecoderSessionInterface {
 public:
  // Takes ownership of keyboard and pool; none of the three may be null.
  DecoderSession(const Decoder* decoder, std::unique_ptr<Keyboard> keyboard,
                 std::unique_ptr<TokenPool> token_pool);
  ~DecoderSession() override;

  DecoderSession(const DecoderSession&) = delete;
  DecoderSession& operator=(const DecoderSession&) = delete;

  void Decode(std::vector<DecoderResult>* results,
              const DecodeDebugRequest* debug_request) override;
  void SetTouchData(const TouchData& touch_data, const std::string& context,
                    const std::string& second_context) override;

  // Clears the search state: tokens, word histories, beam, rows.
  void Reset();

  const std::vector<std::string>& GetWordHistory(int32_t id) const;
  // The id of the parent's words followed by word (parent -1: none).
  int32_t GetOrCreateHistoryId(int32_t parent_id, const std::string& word);
  // The key indexes that can type c, cached for the session.
  const std::vector<int16_t>& KeysForCodepoint(int32_t c) {
    if (c >= 0 && c < kDirectKeyLists && keys_by_small_codepoint_[c] != nullptr) {
      return *keys_by_small_codepoint_[c];
    }
    return FindKeysForCodepoint(c);
  }

  const TouchSequence* touch_sequence() const { return touch_sequence_.get(); }
  const Keyboard& keyboard() const { return *keyboard_; }
  const DecoderParams& params() const { return params_; }
  const TokenPool& token_pool() const { return *token_pool_; }
  size_t num_active_tokens() const { return active_tokens_.size(); }

 private:
  friend class DecoderSessionPeer;

  enum class ExpansionMode { kNormal, kVariant, kNextWord };

  // KeysForCodepoint when the list is not at hand.
  const std::vector<int16_t>& FindKeysForCodepoint(int32_t c);

  // Tokens.
  TokenKey KeyOf(const CodepointNode& first_node, int32_t history_id, int key) const;
  void AddToActive(Token* token);
  Token* GetOrCreateNextToken(NodeSpan nodes, const Token& parent,
                              int key);
  void CollectGarbage();
  void MaybeCollectGarbage();
  // The active tokens in pool order.
  std::vector<Token*> ActiveTokensInPoolOrder() const;

  // Rows.
  // The beam of the row, best first; kept until the next StartRow.
  const std::vector<Token*>& StartRow(int32_t r);
  void ClearBeam();
  bool InBeam(const Token* t) const { return in_beam_[token_pool_->IndexOf(t)] != 0; }
  void ProcessRow(int32_t r, DecoderDebug* debug);
  void CollectFinal(const Token& t, std::vector<DecoderResult>* results,
                    TokenNBest* completions);
  // A local token for the letter of nodes that no touch typed (or that needs
  // none): t's keys, history, rows and scores, the penalty added to both
  // committed scores, no children. It is the session's token of the current
  // variant depth: valid until the next VariantOf at that depth, so a
  // VariantScope must hold while it is expanded.
  Token* VariantOf(const Token& t, NodeSpan nodes, float penalty);
  class VariantScope {
   public:
    explicit VariantScope(size_t* depth) : depth_(depth) { ++*depth_; }
    ~VariantScope() { --*depth_; }
    VariantScope(const VariantScope&) = delete;
    VariantScope& operator=(const VariantScope&) = delete;

   private:
    size_t* depth_;
  };

  // Taps.
  bool ScoreTap(const Token& src, int32_t r, int k, const TouchSequence& sequence,
                Token* dst);
  bool CanExtend(const Token& t) const;
  void ExpandTap(int32_t r, ExpansionMode mode, Token* t, TokenNBest* next_words);
  void AddWordGapToken(int32_t r, const Token& t);

  // Gestures.
  bool ScoreGesture(const Token& src, int32_t r, const TouchSequence& sequence, Token* dst);
  void ExpandGesture(int32_t r, Token* t, TokenNBest* next_words);
  bool DistinctKeys(int a, int b) const;

  // Words.
  float ScoreWords(const std::vector<StringPiece>& words);
  void GetWordSequence(const Token& t, std::string* word, std::vector<StringPiece>* words) const;
  std::string GetTokenText(const Token& t) const;
  static std::string JoinWords(const std::vector<StringPiece>& words);
  // The score of t's words, as GetWordSequence gives them.
  float WordScore(const Token& t, const std::vector<StringPiece>& words);
  bool CanEndWord(const Token& t) const;
  void StartNextWord(const Token& t, TokenNBest* next_words);
  void EmitResult(const Token& t, std::vector<DecoderResult>* results);
  void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
               std::map<std::string, float>* predictions);
  void CompleteGreedy(const CodepointNode& node, std::map<std::string, float>* completions);
  void AddCompletions(TokenNBest* prefixes, std::vector<DecoderResult>* results);
  void FinalRescore(std::vector<DecoderResult>* results, DecoderDebug* debug);

  // Debug recording.
  void FillDebugTouchData(DecoderDebug* debug) const;
  void AddDebugIteration(const std::vector<Token*>& tokens, DecoderDebug* debug) const;
  void AddDebugResult(const DecoderResult& r, float raw_spatial_score, float adjustment,
                      DecoderDebug* debug) const;
  void FinishDebug(DecoderDebug* debug) const;

  float KeyScore(int32_t r, int k) const { return touch_sequence_->key_scores()[r][k]; }
  bool IsKeylessRow(int32_t r) const { return touch_sequence_->xs()[r] < 0.0f; }

  struct WordListHash {
    size_t operator()(const std::vector<std::string>& words) const;
  };

  TouchData touch_data_;
  std::unique_ptr<TouchSequence> touch_sequence_;
  const Decoder* decoder_;
  std::unique_ptr<Keyboard> keyboard_;
  DecoderParams params_;
  std::string context_;
  std::string second_context_;
  std::vector<std::unique_ptr<LanguageModelScorerInterface>> scorers_;
  // Before the map whose nodes it keeps.
  BlockRecycler active_token_nodes_;
  std::unordered_map<TokenKey, Token*, TokenKeyHash, std::equal_to<TokenKey>,
                     RecyclingAllocator<std::pair<const TokenKey, Token*>>>
      active_tokens_;
  std::unique_ptr<TokenPool> token_pool_;
  float best_score_;
  int32_t last_row_;
  std::unordered_map<int32_t, std::vector<std::string>> word_histories_;
  int32_t last_history_id_;
  // The row's beam, and by pool index whether a token is in it.
  std::vector<Token*> beam_;
  std::vector<uint8_t> in_beam_;
  // Buffers of StartRow.
  std::vector<uint64_t> ranked_;
  std::vector<int32_t> used_history_ids_;
  std::vector<float> scratch_scores_;
  float gesture_threshold_;
  std::unordered_map<int32_t, std::vector<int16_t>> keys_for_codepoint_;

  // Cached key lists of the code points below kDirectKeyLists, found
  // without hashing: every expansion asks for each next letter.
  static constexpr int32_t kDirectKeyLists = 1280;
  std::vector<const std::vector<int16_t>*> keys_by_small_codepoint_;
  // The id of every stored word list, so that a list is found without a
  // scan of all of them.
  std::unordered_map<std::vector<std::string>, int32_t, WordListHash> history_ids_;
  // Results of the current decode by word.
  ResultIndex result_index_;
  ChildrenCache children_cache_;
  // The tokens VariantOf hands out, by nesting depth; a deque, so that a
  // deeper one never moves those in use.
  std::deque<Token> variant_tokens_;
  size_t variant_depth_ = 0;
  // The key of the nearest code of row nearest_key_row_ (-1: none yet for
  // this touch sequence).
  int32_t nearest_key_row_ = -1;
  int16_t nearest_key_ = -1;
  // GetWordSequence's output for the word being scored.
  std::string scratch_word_;
  std::vector<StringPiece> scratch_words_;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_SESSION_H_
