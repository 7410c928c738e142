/*
 * Runs a beam search that turns touch rows, either taps or resampled gesture points, into ranked
 * words. SetTouchData scores the input and decides whether the earlier search can go on; Decode
 * then feeds new rows to ProcessRow, which picks a beam from the active tokens and expands it
 * through the children of their lexicon nodes. A token holds committed scores for the last settled
 * row and pending scores for the row in work, and StartRow turns the second into the first. Stored
 * tokens live in a fixed pool and are found through a map keyed by lexicon position and word
 * history, so that equal hypotheses merge. After the last row, the tokens that reached it become
 * results, completions join them, and a final adjustment comes before sorting.
 */
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "mobile/base/logging.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace decoder {
namespace {

// Lines the session's fatal records have always been reported at.
constexpr int kResultsNotEmptyLine = 132;
constexpr int kRecombinedNodeLine = 498;
constexpr int kRecombinedSizeLine = 499;
constexpr int kNoWordHistoryLine = 538;
constexpr int kScoreTapRowLine = 1089;
constexpr int kExpandTapRowLine = 1250;

// Garbage collection starts when no more than this share of the pool is free.
constexpr float kTokenPoolGcFreeFraction = 0.1f;
// Next-word predictions asked for when completing prefixes.
constexpr int32_t kCompletionPredictions = 100;
// Rows are 16-bit in tokens; longer inputs decode their first rows only.
constexpr int32_t kMaxRows = 32767;
// The session keeps the samples of the first pointer only.
constexpr int32_t kPointerId = 0;

// a beats b: a is a number and greater than b, or b is NaN.
bool Beats(float a, float b) { return a == a && (a > b || b != b); }

// std::max gives back its first argument when a comparison with NaN fails, so on raw scores the
// outcome would depend on argument order. Both sides therefore go through OrderedScore first.
float OrderedMax(float a, float b) { return std::max(OrderedScore(a), OrderedScore(b)); }

// Equal coordinates; NaN on either side counts as equal.
bool SameCoordinate(float a, float b) { return a == b || a != a || b != b; }

// An empty span gives negative infinity. A NaN prefix score is passed over, because std::max keeps
// best when the comparison fails.
float BestPrefixLogProb(NodeSpan nodes) {
  float best = kNegativeInfinity;
  for (const CodepointNode& node : nodes) best = std::max(best, node.prefix_logp());
  return best;
}

// The search may step over these two characters without a touch of their own, and FinalRescore
// lets a word contain them without counting as corrected.
bool IsHyphenOrApostrophe(int32_t c) { return c == '-' || c == '\''; }

bool SortByTotalDescending(const DecoderResult& a, const DecoderResult& b) {
  return OrderedScore(a.total_score()) > OrderedScore(b.total_score());
}

// Drops results that are not finite (parameters from outside can make any
// score infinite or NaN), then sorts by total, best first.
void SortResults(std::vector<DecoderResult>* results) {
  results->erase(std::remove_if(results->begin(), results->end(),
                                [](const DecoderResult& r) {
                                  // Two finite parts can still add up to infinity, as -3e38 and
                                  // -3e38 do in a float, so the total needs its own test.
                                  return !std::isfinite(r.spatial_score()) ||
                                         !std::isfinite(r.lm_score()) ||
                                         !std::isfinite(r.total_score());
                                }),
                 results->end());
  std::sort(results->begin(), results->end(), SortByTotalDescending);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokens.

float Token::CurrentTotal() const {
  // Ranks a token in the middle of a row, when some tokens have a score for the new row and others
  // do not yet. With lookahead -1, history -2 and pending scores of -3 and negative infinity the
  // answer is -6; without a usable pending score it falls back to Total().
  const float pending = (lookahead_logp_ + history_logp_) +
                        std::max(pending_in_segment_, pending_at_key_);
  return IsUsableScore(pending) ? pending : Total();
}

// Frees the blocks that were given back. Blocks still handed out are not tracked here, so a
// container that allocates through a recycler must be destroyed before it.
BlockRecycler::~BlockRecycler() {
  for (void* block : free_blocks_) ::operator delete(block);
}

// The first single request fixes the size that is recycled, so any block on the free list fits a
// later request of that size. If the first one asks for 48 bytes, later single requests for 48
// reuse blocks, while other sizes and non-single requests go to operator new.
void* BlockRecycler::Allocate(size_t bytes, bool single) {
  if (single && block_bytes_ == 0) block_bytes_ = bytes;
  if (!single || bytes != block_bytes_ || free_blocks_.empty()) return ::operator new(bytes);
  void* block = free_blocks_.back();
  free_blocks_.pop_back();
  return block;
}

// Must get the same bytes and single values as the matching Allocate call. A block of another size
// on the free list would later be handed out as if it had block_bytes_ bytes.
void BlockRecycler::Deallocate(void* block, size_t bytes, bool single) {
  if (single && bytes == block_bytes_) {
    free_blocks_.push_back(block);
  } else {
    ::operator delete(block);
  }
}

size_t ChildrenCache::KeyHash::operator()(const Key& key) const {
  uint64_t h = (key.position + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  // Packs the score bits into the upper half and the label into the lower. The unsigned cast keeps
  // a negative label from being sign-extended over the score bits.
  h ^= (static_cast<uint64_t>(key.prefix_logp_bits) << 32 | static_cast<uint32_t>(key.label)) *
       0x94D049BB133111EBull;
  h ^= reinterpret_cast<uintptr_t>(key.lexicon);
  // Folds the high bits into the low ones, which choose the bucket when the table takes the hash
  // modulo a small count.
  return static_cast<size_t>(h ^ (h >> 31));
}

// Looks up a node's child list and, on a miss, appends it to children_. Ranges are stored as
// offsets and not as pointers, because later misses grow children_ and may move its storage.
const ChildrenCache::Range* ChildrenCache::FindRange(const CodepointNode& node) {
  Key key;
  key.lexicon = node.lexicon();
  key.position = node.node().position;
  key.label = node.node().label;
  const float prefix_logp = node.prefix_logp();
  // The score enters the key as raw bits. Compared as a float, NaN would not equal itself, and the
  // same node would be computed anew at each lookup.
  std::memcpy(&key.prefix_logp_bits, &prefix_logp, sizeof(prefix_logp));
  const auto found = ranges_.find(key);
  if (found != ranges_.end()) return &found->second;
  const size_t begin = children_.size();
  // GetChildren copes with a node that lies in children_.
  node.GetChildren(&children_, &scratch_);
  Range range;
  range.begin = static_cast<uint32_t>(begin);
  range.size = static_cast<uint32_t>(children_.size() - begin);
  const auto before = [](const CodepointNode& a, const CodepointNode& b) {
    return a.codepoint() < b.codepoint();
  };
  // A list that is already in order serves both views without a copy. Otherwise a sorted copy
  // follows it: two children at offset 10 in the order b, a give begin 10, sorted_begin 12 and a
  // new end of 14.
  if (std::is_sorted(children_.begin() + range.begin, children_.end(), before)) {
    range.sorted_begin = range.begin;
  } else {
    // A stably sorted copy beside the list.
    range.sorted_begin = static_cast<uint32_t>(children_.size());
    children_.resize(children_.size() + range.size);
    // Taken after the resize, which may move the storage and would leave an earlier iterator
    // dangling.
    const auto first = children_.begin() + range.begin;
    std::copy(first, first + range.size, children_.begin() + range.sorted_begin);
    std::stable_sort(children_.begin() + range.sorted_begin, children_.end(), before);
  }
  return &ranges_.emplace(key, range).first->second;
}

// Gives the children in the lexicon's own order. The span points into children_, so use or copy it
// before the next lookup, which may add a list and move the storage.
NodeSpan ChildrenCache::Find(const CodepointNode& node) {
  const Range* range = FindRange(node);
  return NodeSpan(children_.data() + range->begin, range->size);
}

// Same lifetime as the span from Find, but in code point order, as the merge in BuildChildrenMap
// requires. Equal code points keep the lexicon's order.
NodeSpan ChildrenCache::FindSorted(const CodepointNode& node) {
  const Range* range = FindRange(node);
  return NodeSpan(children_.data() + range->sorted_begin, range->size);
}

// Invalidates the spans handed out before. Tokens that live on from one Decode call to the next
// are not affected, since BuildChildrenMap copies the lists into them.
void ChildrenCache::Clear() {
  ranges_.clear();
  children_.clear();
}

// Built on first need and then kept, because a token can be expanded at several rows. If lexicon 0
// offers a, c and lexicon 1 offers a, b, the result is a0, a1, b1, c0. The expansion loops depend
// on this order: they treat each run of equal code points as one letter.
void Token::BuildChildrenMap(ChildrenCache* cache) {
  if (children_built_) return;
  children_.clear();
  // What a stable sort by code point of all lexicons' lists, in lexicon
  // order, gives: each list sorted stably, merged taking the earlier lexicon
  // first on a tie.
  const auto before = [](const CodepointNode& a, const CodepointNode& b) {
    return a.codepoint() < b.codepoint();
  };
  for (const CodepointNode& node : nodes_) {
    const NodeSpan children = cache->FindSorted(node);
    if (children_.empty()) {
      children_.assign(children.begin(), children.end());
      continue;
    }
    std::vector<CodepointNode>* merged = cache->merge_buffer();
    merged->clear();
    std::merge(children_.begin(), children_.end(), children.begin(), children.end(),
               std::back_inserter(*merged), before);
    // The swap hands the old list to the cache as the next merge buffer, so its capacity is used
    // again.
    children_.swap(*merged);
  }
  children_built_ = true;
}

// Moves a hypothesis one letter deeper while keeping its history and its rows. The scores copied
// here are the parent's own; GetOrCreateNextToken overwrites them, so that the child has to earn a
// score at the current row.
void Token::InitChild(NodeSpan nodes, const Token& parent, int16_t key,
                      const DecoderParams& params) {
  nodes_.assign(nodes.begin(), nodes.end());
  key_ = key;
  prev_key_ = parent.key_;
  skipped_key_ = parent.skipped_key_;
  history_logp_ = parent.history_logp_;
  history_id_ = parent.history_id_;
  committed_row_ = parent.committed_row_;
  committed_at_key_ = parent.committed_at_key_;
  committed_in_segment_ = parent.committed_in_segment_;
  pending_row_ = parent.pending_row_;
  pending_at_key_ = parent.pending_at_key_;
  pending_in_segment_ = parent.pending_in_segment_;
  // Pool tokens are reused, so the child list of an earlier hypothesis may still be here.
  children_.clear();
  children_built_ = false;
  // Replaces the parent's lookahead and is not added to it. With a best prefix score of -4 and a
  // weight of 0.5 the token carries -2, whatever the parent carried.
  lookahead_logp_ = BestPrefixLogProb(nodes_) * params.prefix_lookahead_weight();
}

// Leaves nodes_ alone, so the caller must first put the token at the lexicon roots. The finished
// word's score moves into the history, and the lookahead starts at 0 because no letter of the new
// word is chosen yet.
void Token::InitNextWord(const Token& finished, int32_t history_id, float word_score) {
  key_ = finished.key_;
  prev_key_ = finished.prev_key_;
  skipped_key_ = -1;
  lookahead_logp_ = 0.0f;
  history_logp_ = finished.history_logp_ + word_score;
  history_id_ = history_id;
  committed_row_ = finished.committed_row_;
  committed_at_key_ = finished.committed_at_key_;
  pending_row_ = finished.pending_row_;
  pending_at_key_ = finished.pending_at_key_;
  // A new word does not begin on the way between two keys, so just the score of having reached the
  // last key carries over.
  committed_in_segment_ = kNegativeInfinity;
  pending_in_segment_ = kNegativeInfinity;
  children_.clear();
  children_built_ = false;
}

// Clearing the pending scores lets the first usable offer at the next row win. pending_row_ keeps
// its value and then equals committed_row_, which is how Decode can tell that nothing is left to
// commit.
void Token::CommitPending() {
  committed_row_ = pending_row_;
  committed_at_key_ = pending_at_key_;
  committed_in_segment_ = pending_in_segment_;
  pending_at_key_ = kNegativeInfinity;
  pending_in_segment_ = kNegativeInfinity;
}

// The nodes are one prefix as seen by several lexicons, and it is enough that one of them has a
// word ending here.
bool Token::IsWordEnd() const {
  for (const CodepointNode& node : nodes_) {
    if (node.lexicon()->IsTerminal(node.node())) return true;
  }
  return false;
}

// A negative size gives an empty pool. The free list holds pointers into tokens_, so the vector
// must not be resized after this.
TokenPool::TokenPool(int32_t size) : tokens_(static_cast<size_t>(std::max(size, 0))) { Reset(); }

// Declares every token free, whoever still points to it. Callers must drop their pointers first,
// as DecoderSession::Reset does by emptying the active map.
void TokenPool::Reset() {
  if (free_tokens_.size() == tokens_.size()) return;
  free_tokens_.clear();
  for (Token& token : tokens_) free_tokens_.push_back(&token);
}

// Keeps the capacity_ best tokens without sorting on each push. Slot n lies outside the heap and
// is the place where a newcomer enters and the loser ends up. With capacity 2, pushing -1, -5, -3
// builds the heap and moves -5 to slot 2; -4 is then refused, and -2 pushes out -3.
void TokenNBest::Push(const Token& t) {
  if (capacity_ <= 0) return;
  const size_t n = static_cast<size_t>(capacity_);
  if (heap_built_ == State::kFilling) {
    tokens_.push_back(t);
    if (tokens_.size() == n + 1) {
      std::make_heap(tokens_.begin(), tokens_.end(), TokenScoreGreater);
      std::pop_heap(tokens_.begin(), tokens_.end(), TokenScoreGreater);
      heap_built_ = State::kHeap;
    }
    return;
  }
  // The front is the worst token kept. A tie does not displace it, and neither does a token with a
  // lower total.
  if (!(OrderedScore(t.Total()) > OrderedScore(tokens_.front().Total()))) return;
  tokens_[n] = t;
  std::push_heap(tokens_.begin(), tokens_.end(), TokenScoreGreater);
  std::pop_heap(tokens_.begin(), tokens_.end(), TokenScoreGreater);
}

// Hands the tokens over best first and leaves the object empty and ready to fill again. In the
// heap state the last slot holds a rejected token, so it is dropped before sorting.
std::vector<Token> TokenNBest::Take() {
  std::vector<Token> taken = std::move(tokens_);
  tokens_.clear();
  if (heap_built_ == State::kHeap) {
    taken.pop_back();
    std::sort_heap(taken.begin(), taken.end(), TokenScoreGreater);
  } else {
    std::sort(taken.begin(), taken.end(), TokenScoreGreater);
  }
  heap_built_ = State::kFilling;
  return taken;
}

// Keeps one result per word, the one with the better total, replaced in place. The index stores
// positions, so results must not be sorted or cut while it is still in use; Decode does both after
// the last call.
void AddResult(const DecoderResult& r, std::vector<DecoderResult>* results,
               ResultIndex* index) {
  const auto inserted = index->emplace(r.word(), results->size());
  if (inserted.second) {
    results->push_back(r);
    return;
  }
  DecoderResult& existing = (*results)[inserted.first->second];
  if (Beats(r.total_score(), existing.total_score())) existing = r;
}

// ---------------------------------------------------------------------------
// Session set-up.

size_t DecoderSession::WordListHash::operator()(const std::vector<std::string>& words) const {
  size_t h = words.size();
  for (const std::string& word : words) {
    // Multiplying before mixing in the next word makes the order count, so that "a b" and "b a"
    // get different hashes as a rule.
    h = h * 1000003u ^ std::hash<std::string>()(word);
  }
  return h;
}

// Takes over the keyboard and the pool, while the decoder stays a plain pointer. params_ is read
// through decoder_, so decoder_ must be declared before it in the class.
DecoderSession::DecoderSession(const Decoder* decoder, std::unique_ptr<Keyboard> keyboard,
                               std::unique_ptr<TokenPool> token_pool)
    : decoder_(CheckNotNull("'decoder' Must be non NULL", decoder)),
      keyboard_(CheckNotNull("'keyboard' Must be non NULL", std::move(keyboard))),
      params_(decoder_->params()),
      active_tokens_(10, TokenKeyHash(), std::equal_to<TokenKey>(),
                     RecyclingAllocator<std::pair<const TokenKey, Token*>>(&active_token_nodes_)),
      token_pool_(CheckNotNull("'token_pool' Must be non NULL", std::move(token_pool))),
      best_score_(kNegativeInfinity),
      last_row_(0),
      word_histories_(10),
      last_history_id_(0),
      gesture_threshold_(kNegativeInfinity),
      keys_for_codepoint_(10),
      keys_by_small_codepoint_(kDirectKeyLists, nullptr),
      history_ids_(10) {
  active_tokens_.max_load_factor(1.0f);
  word_histories_.max_load_factor(1.0f);
  // One flag per pool slot, addressed by the token's pool index, so that InBeam needs no search.
  in_beam_.assign(token_pool_->size(), 0);
  keys_for_codepoint_.max_load_factor(1.0f);
  for (LanguageModelInterface* model : decoder_->language_models()) {
    // A scorer is bound to the context it was made with, and SetTouchData therefore makes new ones
    // when the context changes. A model may return null, so there can be fewer scorers than
    // models.
    LanguageModelScorerInterface* scorer = model->NewScorerOrNull(context_, second_context_);
    if (scorer != nullptr) scorers_.emplace_back(scorer);
  }
}

DecoderSession::~DecoderSession() = default;

// Decides whether the search can go on or must start again. If the last input had 3 points and the
// new one has 5, of which the first 3 agree, the search continues; a changed second point resets
// it. Input that repeats the old points exactly counts as an extension too.
void DecoderSession::SetTouchData(const TouchData& data, const std::string& context,
                                  const std::string& second_context) {
  const int m = touch_data_.touch_points_size();
  // Literal characters without a key all lie at one point, so the letters
  // they carry must match too; and a tap sequence never continues a gesture.
  bool extends = m > 1 && touch_sequence_ != nullptr && data.touch_points_size() >= m &&
                 data.is_gesture() == touch_data_.is_gesture();
  for (int i = 0; extends && i < m; ++i) {
    const TouchPoint& before = touch_data_.touch_points(i);
    const TouchPoint& now = data.touch_points(i);
    extends = SameCoordinate(before.x(), now.x()) && SameCoordinate(before.y(), now.y()) &&
              before.codepoint() == now.codepoint();
  }

  if (context == context_ && second_context == second_context_) {
    if (!extends) Reset();
  } else {
    // History scores came from scorers of the old context, so the search is dropped. The touch
    // sequence may still be extended below, because coordinates do not depend on the context.
    Reset();
    context_ = context;
    second_context_ = second_context;
    scorers_.clear();
    for (LanguageModelInterface* model : decoder_->language_models()) {
      LanguageModelScorerInterface* scorer = model->NewScorerOrNull(context_, second_context_);
      if (scorer != nullptr) scorers_.emplace_back(scorer);
    }
  }

  // The resampling distance scales with the layout: a key width of 40 and a step of 0.5 give a
  // distance of 20.
  const float step = keyboard_->key_width() * params_.gesture_resample_step();
  if (extends) {
    touch_sequence_->AppendPoints(data, m, step);
  } else {
    std::unique_ptr<TouchSequence> next(new TouchSequence(data, kPointerId, step));
    // Has to happen while the old sequence is alive; the assignment that follows destroys it.
    if (touch_sequence_ != nullptr) next->TakeSpareRows(touch_sequence_.get());
    touch_sequence_ = std::move(next);
  }
  touch_sequence_->ComputeScores(*keyboard_, params_);
  // The nearest key is cached by row number, and the same row may now hold another point.
  nearest_key_row_ = -1;
  // Stored last, because the comparison above and the count m need the previous data.
  touch_data_ = data;
}

// The map is emptied before the pool takes its tokens back, so no entry points to a free token. A
// last_row_ of 0 makes the next Decode start from a new root.
void DecoderSession::Reset() {
  active_tokens_.clear();
  token_pool_->Reset();
  word_histories_.clear();
  history_ids_.clear();
  ClearBeam();
  last_history_id_ = 0;
  last_row_ = 0;
}

// Callers must check for -1, the id of a token without earlier words, before asking. The reference
// is good until StartRow or Reset drops the entry.
const std::vector<std::string>& DecoderSession::GetWordHistory(int32_t id) const {
  const auto it = word_histories_.find(id);
  const bool found = it != word_histories_.end();
  CHECK_AT_LINE(kNoWordHistoryLine, found) << "No word history found for id " << id;
  return it->second;
}

// The same word sequence gets the same id, whichever path led to it, which lets its tokens share a
// key and merge. "new" may get id 1, and "york" with parent 1 then id 2; asking for that pair
// again returns 2.
int32_t DecoderSession::GetOrCreateHistoryId(int32_t parent_id, const std::string& word) {
  std::vector<std::string> words;
  if (parent_id >= 0) words = GetWordHistory(parent_id);
  words.push_back(word);
  const auto found = history_ids_.find(words);
  if (found != history_ids_.end()) return found->second;
  const int32_t id = ++last_history_id_;
  // The words are copied as the key here and moved on the next line. In the other order the key
  // would be made from a moved-from list.
  history_ids_.emplace(words, id);
  word_histories_.emplace(id, std::move(words));
  return id;
}

// Fills two caches: the map for any code point, and a direct table for those from 0 to
// kDirectKeyLists - 1. Negative or larger values must not index the table.
const std::vector<int16_t>& DecoderSession::FindKeysForCodepoint(int32_t c) {
  const bool small = c >= 0 && c < kDirectKeyLists;
  auto it = keys_for_codepoint_.find(c);
  if (it == keys_for_codepoint_.end()) {
    it = keys_for_codepoint_.emplace(c, keyboard_->KeysForCodepoint(c)).first;
  }
  // Map entries never move, so the pointer stays good.
  if (small) keys_by_small_codepoint_[c] = &it->second;
  return it->second;
}

// ---------------------------------------------------------------------------
// The active map and the pool.

TokenKey DecoderSession::KeyOf(const CodepointNode& first_node, int32_t history_id,
                               int key) const {
  TokenKey k;
  k.lexicon_index = static_cast<uint8_t>(decoder_->GetLexiconIndex(first_node.lexicon()));
  k.node_data = first_node.GetNodeData();
  k.history_id = history_id;
  // With taps the key is left out, so hypotheses for the same letters merge whichever key was
  // touched, and ScoreTap records the key that scored better. A gesture needs the key, since its
  // segments are scored from key to key.
  k.key = static_cast<int16_t>(touch_sequence_->is_gesture() ? key : -1);
  return k;
}

// Needs a token with at least one node and a key that is not yet in the map. An existing entry
// would be overwritten without its token going back to the pool.
void DecoderSession::AddToActive(Token* token) {
  active_tokens_[KeyOf(token->nodes_[0], token->history_id_, token->key_)] = token;
}

// Finds the token that already stands for this step, or takes one from the pool. Returns null when
// the pool is empty, and callers then skip the hypothesis.
Token* DecoderSession::GetOrCreateNextToken(NodeSpan nodes,
                                            const Token& parent, int key) {
  const TokenKey k = KeyOf(nodes[0], parent.history_id_, key);
  const auto it = active_tokens_.find(k);
  if (it != active_tokens_.end()) {
    // Equal keys must mean equal nodes, or scores of different words would be merged into one
    // token.
    CHECK_AT_LINE(kRecombinedNodeLine,
                  (*it->second->nodes())[0].GetNodeData() == nodes[0].GetNodeData());
    CHECK_AT_LINE(kRecombinedSizeLine, it->second->nodes()->size() == nodes.size());
    return it->second;
  }
  Token* token = token_pool_->Take();
  if (token == nullptr) return nullptr;
  token->InitChild(nodes, parent, static_cast<int16_t>(key), params_);
  // Starts from impossible scores, so that the first real score offered at this row is accepted
  // and the parent's score is not taken for the child's.
  token->committed_at_key_ = kNegativeInfinity;
  token->committed_in_segment_ = kNegativeInfinity;
  token->pending_at_key_ = kNegativeInfinity;
  token->pending_in_segment_ = kNegativeInfinity;
  active_tokens_.emplace(k, token);
  return token;
}

// Drops the tokens outside the beam that score below their median; ties with the median stay. For
// totals -1, -2, -3 and -4 the median taken is -2, so -3 and -4 go. Beam tokens are spared because
// ProcessRow is still walking over pointers to them.
void DecoderSession::CollectGarbage() {
  scratch_scores_.clear();
  for (const auto& entry : active_tokens_) {
    if (!InBeam(entry.second)) {
      scratch_scores_.push_back(OrderedScore(entry.second->CurrentTotal()));
    }
  }
  if (scratch_scores_.empty()) return;
  const size_t k = static_cast<size_t>(static_cast<float>(scratch_scores_.size()) * 0.5f);
  std::nth_element(scratch_scores_.begin(), scratch_scores_.begin() + k, scratch_scores_.end());
  const float median = scratch_scores_[k];
  for (auto it = active_tokens_.begin(); it != active_tokens_.end();) {
    Token* token = it->second;
    if (!InBeam(token) && OrderedScore(token->CurrentTotal()) < median) {
      token_pool_->Release(token);
      it = active_tokens_.erase(it);
    } else {
      ++it;
    }
  }
}

// Called between expansions and not during one, since ExpandTap and ExpandGesture hold pointers to
// tokens outside the beam. With a pool of 1000 it collects once 100 or fewer are free.
void DecoderSession::MaybeCollectGarbage() {
  const float free_tokens = static_cast<float>(token_pool_->free_count());
  if (!(free_tokens > static_cast<float>(token_pool_->size()) * kTokenPoolGcFreeFraction)) {
    CollectGarbage();
  }
}

// The order of a hash map is not fixed by the scores, yet the order decides which of two equal
// hypotheses is taken first. Pool indices give a repeatable one.
std::vector<Token*> DecoderSession::ActiveTokensInPoolOrder() const {
  std::vector<Token*> tokens;
  tokens.reserve(active_tokens_.size());
  for (const auto& entry : active_tokens_) tokens.push_back(entry.second);
  const TokenPool& pool = *token_pool_;
  std::sort(tokens.begin(), tokens.end(), [&pool](const Token* a, const Token* b) {
    return pool.IndexOf(a) < pool.IndexOf(b);
  });
  return tokens;
}

// ---------------------------------------------------------------------------
// The search.

void DecoderSession::Decode(std::vector<DecoderResult>* results,
                            const DecodeDebugRequest* debug_request) {
  // Entries already present would be unknown to result_index_, so the same word could be listed
  // twice.
  CHECK_AT_LINE(kResultsNotEmptyLine, results->size() == 0) << "results vector should be empty";
  DecoderDebug* const debug = debug_request != nullptr ? debug_request->debug : nullptr;
  if (debug != nullptr) FillDebugTouchData(debug);
  result_index_.clear();
  children_cache_.Clear();

  // Input past the limits is refused whole: no results, not the
  // predictions of an input without touch points.
  if (touch_sequence_ != nullptr && touch_sequence_->refused()) return;
  const int32_t num_points = touch_sequence_ != nullptr ? touch_sequence_->size() : 0;
  if (num_points == 0) {
    std::map<std::string, float> predictions;
    // Without touch points there is nothing to match, so the models' next-word predictions become
    // the results, with a spatial score of 0.
    Predict({}, params_.max_results(), &predictions);
    for (const auto& prediction : predictions) {
      results->emplace_back(prediction.first, 0.0f, prediction.second);
    }
    SortResults(results);
    if (debug != nullptr) {
      for (const DecoderResult& r : *results) {
        AddDebugResult(r, 0.0f, 0.0f, debug);
        debug->mutable_results(debug->results_size() - 1)->set_returned(true);
      }
      debug->set_prediction_only(true);
    }
    return;
  }

  int32_t start;
  // last_row_ is 0 both before the first row and after row 0. In both cases the search starts
  // again from the root, so row 0 is decoded anew until a call gets beyond it.
  if (last_row_ <= 0) {
    Reset();
    Token* root = token_pool_->Take();
    if (root == nullptr) return;
    decoder_->InitRootToken(root);
    // AddToActive reads the first node, so a root without nodes goes back to the pool and the call
    // ends without results.
    if (root->nodes_.empty()) {
      token_pool_->Release(root);
      return;
    }
    AddToActive(root);
    start = 0;
  } else {
    // Earlier rows are not repeated, because the active tokens already carry their committed
    // scores.
    start = last_row_ + 1;
  }

  // A last point that is still moving is held back, since a processed row cannot be undone. With 6
  // points, rows 0 to 4 are decoded now and the next call begins at row 5.
  int32_t rows = touch_sequence_->IsLastPointMoving() ? num_points - 1 : num_points;
  rows = std::min(rows, kMaxRows);
  for (int32_t r = start; r < rows; ++r) ProcessRow(r, debug);

  // Only scores of this call's rows are committed, so that a call that adds
  // no row (a repeated request, points inside the resampling step, a second
  // finger) finds the tokens as the call before left them.
  for (const auto& entry : active_tokens_) {
    Token* t = entry.second;
    if (t->pending_row_ > t->committed_row_) t->CommitPending();
  }

  std::vector<Token*> final_tokens;
  for (Token* t : ActiveTokensInPoolOrder()) {
    // A token that stopped at an earlier row has not accounted for the whole input and yields no
    // result.
    if (t->committed_row_ == rows - 1) final_tokens.push_back(t);
  }
  // Adds one more record after those of the rows, showing the tokens that the results are made
  // from.
  if (debug != nullptr) AddDebugIteration(final_tokens, debug);

  TokenNBest completions(params_.max_completion_prefixes());
  for (const Token* t : final_tokens) CollectFinal(*t, results, &completions);
  AddCompletions(&completions, results);
  // Rescoring changes the totals, so it has to come before sorting and cutting.
  FinalRescore(results, debug);
  SortResults(results);
  // Through the unsigned cast a negative max_results becomes a very large count, and nothing is
  // cut.
  if (static_cast<uint32_t>(params_.max_results()) < results->size()) {
    results->resize(static_cast<uint32_t>(params_.max_results()));
  }
  if (debug != nullptr) FinishDebug(debug);
}

// Resets the flags of the beam's own tokens, so the cost follows the beam and not the size of the
// pool.
void DecoderSession::ClearBeam() {
  for (const Token* t : beam_) in_beam_[token_pool_->IndexOf(t)] = 0;
  beam_.clear();
}

// Settles the previous row and picks the beam for row r. Tokens that did not reach row r - 1 are
// released, histories without a token are forgotten, and the best remaining tokens are returned.
// The returned list is beam_ itself and lasts until the next ClearBeam.
const std::vector<Token*>& DecoderSession::StartRow(int32_t r) {
  last_row_ = r;
  best_score_ = kNegativeInfinity;
  scratch_scores_.clear();
  ClearBeam();
  std::vector<int32_t>& used_history_ids = used_history_ids_;
  used_history_ids.clear();

  for (auto it = active_tokens_.begin(); it != active_tokens_.end();) {
    Token* t = it->second;
    bool stays;
    // Tokens committed to row r - 1 come from the end of an earlier Decode call, those pending at
    // r - 1 from the row just processed. For r = 5, a token committed at 4 stays, one pending at 4
    // is committed now, and one last scored at 3 is released.
    if (t->committed_row_ >= r - 1) {
      stays = t->committed_row_ == r - 1;
    } else if (t->pending_row_ == r - 1) {
      t->CommitPending();
      stays = true;
    } else {
      stays = false;
    }
    if (!stays) {
      token_pool_->Release(t);
      it = active_tokens_.erase(it);
      continue;
    }
    const float total = t->Total();
    scratch_scores_.push_back(OrderedScore(total));
    if (t->history_id_ >= 0) used_history_ids.push_back(t->history_id_);
    if (total > best_score_) best_score_ = total;
    ++it;
  }

  std::sort(used_history_ids.begin(), used_history_ids.end());
  // Removes a history once no active token refers to it. Both maps must shrink together, and
  // history_ids_ goes first because its key is read from the entry erased next.
  for (auto it = word_histories_.begin(); it != word_histories_.end();) {
    if (!std::binary_search(used_history_ids.begin(), used_history_ids.end(), it->first)) {
      history_ids_.erase(it->second);
      it = word_histories_.erase(it);
    } else {
      ++it;
    }
  }

  float threshold = kNegativeInfinity;
  const int64_t excess =
      static_cast<int64_t>(scratch_scores_.size()) - static_cast<int64_t>(params_.beam_size());
  if (excess > 0) {
    // Finds the lowest score that still fits. With 5 scores and a beam of 2 the excess is 3, and
    // index 3 in ascending order is the second best. Tokens that tie with it pass as well, so the
    // beam can be larger than beam_size.
    std::nth_element(scratch_scores_.begin(), scratch_scores_.begin() + excess,
                     scratch_scores_.end());
    threshold = scratch_scores_[excess];
  }

  // The beam is expanded best first (pool order among equals), so that the
  // order of hypotheses never depends on where tokens lie in memory.
  // Sorted as integers: the total's bits turned so that they order as the
  // totals do (descending, -0 as +0; NaN never passes the threshold), then
  // the pool index.
  std::vector<uint64_t>& ranked = ranked_;
  ranked.clear();
  for (const auto& entry : active_tokens_) {
    const float total = entry.second->Total();
    // Without an excess the threshold is negative infinity, so even impossible tokens enter the
    // beam; the expansion test in ProcessRow sorts them out when a better token exists.
    if (total >= threshold) {
      const float canonical = total + 0.0f;
      uint32_t bits;
      std::memcpy(&bits, &canonical, sizeof(bits));
      // Negative floats grow in bits as they fall in value, so they are inverted, while positive
      // ones get the top bit. 1.0 (0x3F800000) becomes 0xBF800000 and -1.0 (0xBF800000) becomes
      // 0x407FFFFF, which is smaller, as it should be.
      const uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
      // The inverted total in the upper half sorts best first; the pool index in the lower half
      // breaks ties and leads back to the token.
      ranked.push_back(uint64_t{~ascending} << 32 | token_pool_->IndexOf(entry.second));
    }
  }
  std::sort(ranked.begin(), ranked.end());
  for (const uint64_t r : ranked) {
    const size_t index = static_cast<uint32_t>(r);
    in_beam_[index] = 1;
    beam_.push_back(token_pool_->At(index));
  }
  return beam_;
}

// Works in two passes: the beam is expanded first, while tokens that may end a word put next-word
// tokens aside, and these are expanded afterwards at the same row. The second pass gets no list,
// so a new word cannot end at the row where it began.
void DecoderSession::ProcessRow(int32_t r, DecoderDebug* debug) {
  const std::vector<Token*>& beam = StartRow(r);
  if (debug != nullptr) AddDebugIteration(beam, debug);
  TokenNBest next_words(params_.max_next_word_tokens());
  const bool gesture = touch_sequence_->is_gesture();

  if (gesture) {
    const GestureSpatialParams& gesture_params = params_.gesture_spatial_params();
    // Sets the bar that CanExtend applies to gesture tokens. When the beam is full, it is the
    // lowest score that a beam token reaches by staying where it is, capped by the starting value;
    // otherwise it stays at negative infinity and prunes nothing.
    gesture_threshold_ = kNegativeInfinity;
    if (beam.size() >= static_cast<uint32_t>(params_.beam_size())) {
      gesture_threshold_ = gesture_params.allow_multiple_words()
                               ? 0.0f
                               : best_score_ + params_.word_end_beam();
    }
    const int n = keyboard_->num_keys();
    for (Token* t : beam) {
      if (t->key_ < 0 || !IsUsableScore(t->committed_in_segment_)) {
        // One token without a key or a usable segment score lifts the bar for the whole row, since
        // later minimums cannot raise it again. The loop goes on because the other tokens still
        // need their own score for this row.
        gesture_threshold_ = kNegativeInfinity;
        continue;
      }
      float e;
      // The first letter of a gesture has no segment leading to it, so it can be scored at row 0
      // alone; at later rows staying on it is impossible.
      if (t->prev_key_ == -1) {
        if (r == 0) {
          t->pending_at_key_ = KeyScore(0, t->key_) * gesture_params.first_key_weight();
          e = t->pending_at_key_;
        } else {
          t->pending_at_key_ = kNegativeInfinity;
          e = kNegativeInfinity;
        }
        t->pending_in_segment_ = kNegativeInfinity;
        t->pending_row_ = static_cast<int16_t>(r);
      } else {
        // A token on its way from prev_key_ to key_ can arrive at the key or remain on the segment
        // at this row. Both continue from the in-segment score.
        const float at_key = KeyScore(r, t->key_) + t->committed_in_segment_;
        const float in_segment =
            t->committed_in_segment_ +
            touch_sequence_->segment_scores()[r][t->prev_key_ + t->key_ * n];
        const float stay = OrderedMax(in_segment, at_key);
        const float pending = OrderedMax(t->pending_in_segment_, t->pending_at_key_);
        // The better of the two possibilities decides, but both scores are stored, because the
        // next row may continue from either one.
        if (stay > pending) {
          t->pending_at_key_ = at_key;
          t->pending_in_segment_ = in_segment;
          t->pending_row_ = static_cast<int16_t>(r);
          e = stay;
        } else {
          e = pending;
        }
      }
      e = e + (t->lookahead_logp_ + t->history_logp_);
      gesture_threshold_ = std::min(gesture_threshold_, OrderedScore(e));
    }
  }

  for (Token* t : beam) {
    MaybeCollectGarbage();
    // Skips tokens too far below the best. With a best score of -10 and an expansion beam of -6,
    // totals under -16 are not expanded.
    if (best_score_ + params_.expansion_beam() > t->Total()) continue;
    if (gesture) {
      ExpandGesture(r, t, &next_words);
    } else {
      ExpandTap(r, ExpansionMode::kNormal, t, &next_words);
    }
  }

  // These tokens are copies outside the pool and the active map. What outlives this loop is what
  // their expansion writes into pool tokens.
  for (Token& p : next_words.Take()) {
    MaybeCollectGarbage();
    if (best_score_ + params_.expansion_beam() > p.Total()) continue;
    if (gesture) {
      ExpandGesture(r, &p, nullptr);
    } else {
      ExpandTap(r, ExpansionMode::kNextWord, &p, nullptr);
    }
  }
}

void DecoderSession::CollectFinal(const Token& t, std::vector<DecoderResult>* results,
                                  TokenNBest* completions) {
  if (t.IsWordEnd()) EmitResult(t, results);
  // Completions are made for single words, so a token with earlier words is not offered as a
  // prefix. Neither is one whose nodes have no children in any lexicon.
  if (t.history_id_ >= 0) return;
  for (const CodepointNode& node : t.nodes_) {
    if (children_cache_.Find(node).size() != 0) {
      completions->Push(t);
      return;
    }
  }
}

// Makes a copy of t that has moved one letter on without using a touch row, with the penalty added
// to its committed scores. Copies live in slots by recursion depth, and callers further up still
// point to theirs, so the container must keep its elements in place while it grows.
Token* DecoderSession::VariantOf(const Token& t, NodeSpan nodes, float penalty) {
  if (variant_depth_ == variant_tokens_.size()) variant_tokens_.emplace_back();
  Token& v = variant_tokens_[variant_depth_];
  v.nodes_.assign(nodes.begin(), nodes.end());
  v.key_ = t.key_;
  v.prev_key_ = t.prev_key_;
  v.skipped_key_ = t.skipped_key_;
  v.lookahead_logp_ = BestPrefixLogProb(nodes) * params_.prefix_lookahead_weight();
  v.history_logp_ = t.history_logp_;
  v.history_id_ = t.history_id_;
  v.committed_row_ = t.committed_row_;
  v.committed_at_key_ = t.committed_at_key_ + penalty;
  v.committed_in_segment_ = t.committed_in_segment_ + penalty;
  v.pending_row_ = t.pending_row_;
  v.pending_at_key_ = t.pending_at_key_;
  v.pending_in_segment_ = t.pending_in_segment_;
  v.children_.clear();
  v.children_built_ = false;
  return &v;
}

// ---------------------------------------------------------------------------
// Taps.

bool DecoderSession::ScoreTap(const Token& src, int32_t r, int k, const TouchSequence& sequence,
                              Token* dst) {
  const int32_t next_index = r;
  const TouchSequence* const touch_sequence = &sequence;
  CHECK_AT_LINE(kScoreTapRowLine, next_index < touch_sequence->size());
  const TapSpatialParams& tap = params_.tap_spatial_params();
  float s;
  // The same token as source and target means that this tap adds no letter: it repeats the last
  // key, makes up for a letter skipped earlier, or types the next key of an expansion.
  if (&src == dst) {
    if (IsKeylessRow(r)) return false;
    if (src.skipped_key_ >= 0) {
      s = KeyScore(r, src.skipped_key_);
    } else if (k == src.key_) {
      s = tap.repeated_key_score();
    } else {
      s = KeyScore(r, k);
    }
  } else if (IsKeylessRow(r)) {
    // A row without a key has no distance to measure. The caller has already matched the literal
    // character, so the step is free.
    s = 0.0f;
  } else {
    const float score = KeyScore(r, k);
    // Limits the cost of one stray tap: with a floor of -8, a key score of -20 counts as -8. NaN
    // fails the comparison and gets the floor too.
    s = score >= tap.key_score_floor() ? score : tap.key_score_floor();
  }
  // Builds on the source's committed score, so several offers for one row compete and do not add
  // up. The target's key changes along with its score.
  const float sum = s + src.committed_at_key_;
  if (!Beats(sum, dst->pending_at_key_)) return false;
  dst->pending_row_ = static_cast<int16_t>(r);
  dst->pending_at_key_ = sum;
  dst->pending_in_segment_ = kNegativeInfinity;
  dst->key_ = static_cast<int16_t>(k);
  return true;
}

// Taps and tokens without a key may go on. A gesture token must have been close enough to its key
// at its committed row and must reach the bar set by ProcessRow. The row is checked first because
// KeyScore is looked up with it.
bool DecoderSession::CanExtend(const Token& t) const {
  if (t.key_ < 0 || !touch_sequence_->is_gesture()) return true;
  if (t.committed_row_ < 0 || t.committed_row_ >= touch_sequence_->size()) return false;
  return KeyScore(t.committed_row_, t.key_) >= params_.gesture_spatial_params().min_key_score() &&
         (t.history_logp_ + t.committed_at_key_) + t.lookahead_logp_ >= gesture_threshold_;
}

void DecoderSession::AddWordGapToken(int32_t r, const Token& t) {
  // This hypothesis spends the tap at row r on the gap between two words: it stays at the start of
  // the new word and pays the omission penalty for the tap.
  const float pending_at_key =
      t.committed_at_key_ + params_.tap_spatial_params().omission_penalty();
  // An equivalent hypothesis already in the map is offered the gap's score
  // like any recombined token; the better score stays.
  const auto it = active_tokens_.find(KeyOf(t.nodes_[0], t.history_id_, t.key_));
  if (it != active_tokens_.end()) {
    Token* existing = it->second;
    if (Beats(pending_at_key, existing->pending_at_key_)) {
      existing->pending_row_ = static_cast<int16_t>(r);
      existing->pending_at_key_ = pending_at_key;
      existing->pending_in_segment_ = t.committed_in_segment_;
      existing->key_ = t.key_;
    }
    return;
  }
  Token* gap = token_pool_->Take();
  if (gap == nullptr) return;
  *gap = t;
  // The copy keeps the committed state of the previous row. The pending row r is what makes
  // StartRow carry it into the next row.
  gap->pending_at_key_ = pending_at_key;
  gap->pending_in_segment_ = t.committed_in_segment_;
  gap->pending_row_ = static_cast<int16_t>(r);
  AddToActive(gap);
}

void DecoderSession::ExpandTap(int32_t r, ExpansionMode mode, Token* t, TokenNBest* next_words) {
  const TouchSequence& sequence = *touch_sequence_;
  const TapSpatialParams& tap = params_.tap_spatial_params();
  // next_words is null in the pass for new words, so no further word can be ended there.
  const bool can_end = next_words != nullptr && CanEndWord(*t);

  // Stays false in the other modes, so a variant cannot leave out a second letter at the same row.
  // Apart from runs of hyphens and apostrophes, this limits the recursion to one level.
  bool good = false;
  if (mode == ExpansionMode::kNormal) {
    good = t->Total() >= best_score_ + params_.word_end_beam();
    // The token may absorb this tap itself, as a repeat if it scores well, or as a late touch on
    // the letter it skipped. Once used, the skipped key is forgotten.
    if (t->key_ >= 0 && (good || t->skipped_key_ >= 0) &&
        ScoreTap(*t, r, t->key_, sequence, t)) {
      t->skipped_key_ = -1;
    }
  } else {
    if (mode == ExpansionMode::kNextWord) {
      const float y = sequence.ys()[r];
      // Just a tap beyond half the keyboard height, or one whose position is NaN, may stand for
      // the gap between words.
      if (0.5f * keyboard_->keyboard_height() < y || y != y) AddWordGapToken(r, *t);
    }
    if (t->key_ >= 0 && t->skipped_key_ >= 0 && ScoreTap(*t, r, t->key_, sequence, t)) {
      t->skipped_key_ = -1;
    }
  }

  // The second letter of a two-letter expansion (a e for ä) may take this
  // tap. Whether the letter is complete is judged on the key that typed it,
  // so that a claim here does not keep the token from its next letters.
  const int32_t c0 = t->nodes_.back().codepoint();
  const int16_t typed_key = t->key_;
  const int16_t g = keyboard_->ExpansionNextKey(c0, typed_key);
  if (g != -1) {
    ScoreTap(*t, r, g, sequence, t);
    if (!keyboard_->IsExpansionComplete(c0, typed_key)) return;
  }

  if (!CanExtend(*t)) return;
  if (can_end && t->IsWordEnd()) StartNextWord(*t, next_words);

  t->BuildChildrenMap(&children_cache_);
  const bool keyless = IsKeylessRow(r);
  const int32_t literal =
      r < static_cast<int32_t>(sequence.codepoints().size()) ? sequence.codepoints()[r] : -1;
  // The nearest key is the same for all tokens at a row, so it is looked up once per row.
  // SetTouchData resets the cached row number.
  if (nearest_key_row_ != r) {
    nearest_key_ = keyboard_->KeyIndexForCode(sequence.nearest_codes()[r]);
    nearest_key_row_ = r;
  }
  const int16_t nearest_key = nearest_key_;
  const std::vector<CodepointNode>& children = t->children_;
  // Handles the run of children with one code point together, so that the same letter from several
  // lexicons becomes one token. The span points into t's own list, which must not change during
  // the loop.
  for (size_t begin = 0, end; begin < children.size(); begin = end) {
    const int32_t c = children[begin].codepoint();
    for (end = begin + 1; end < children.size() && children[end].codepoint() == c; ++end) {
    }
    const NodeSpan nodes(&children[begin], end - begin);
    if (keyless) {
      // The literal may be the lower case of the lexicon's letter: 'Q' (81) plus 32 is 'q' (113),
      // so a literal q can enter a word spelt with Q. An upper-case literal does not match a
      // lower-case letter here.
      const bool match = c == literal || (c >= 'A' && c <= 'Z' && c + 32 == literal) ||
                         (c >= 128 && ToLowerCodepoint(c) == literal);
      if (!match) continue;
      Token* next = GetOrCreateNextToken(nodes, *t, t->key_);
      if (next != nullptr) ScoreTap(*t, r, next->key_, sequence, next);
      continue;
    }

    const std::vector<int16_t>& keys = KeysForCodepoint(c);
    for (const int16_t k : keys) {
      const int32_t index = r;
      CHECK_AT_LINE(kExpandTapRowLine, index < touch_sequence()->size());
      // A well-scoring token may try keys far from the tap, which lets a plain mistype through;
      // the others need a key near enough.
      if (!(KeyScore(r, k) >= tap.min_key_score() || good)) continue;
      Token* next = GetOrCreateNextToken(nodes, *t, k);
      if (next != nullptr && ScoreTap(*t, r, k, sequence, next)) {
        // The token may be shared with another parent, so it takes over the skipped key just when
        // this parent's score was accepted.
        next->skipped_key_ = t->skipped_key_;
      }
    }

    // The tap points to some other key, so this letter may have been left out. For the taps h, e,
    // l, o the token at "hel" steps over the second l for the omission penalty, and the same tap
    // then matches the o.
    if (good && std::find(keys.begin(), keys.end(), nearest_key) == keys.end()) {
      Token* omitted = VariantOf(*t, nodes, tap.omission_penalty());
      // Remembers the key of the omitted letter, so that a later tap can still be scored against
      // it in ScoreTap.
      omitted->skipped_key_ = keys.empty() ? -1 : keys[0];
      const VariantScope scope(&variant_depth_);
      ExpandTap(r, ExpansionMode::kVariant, omitted, next_words);
    }

    if (IsHyphenOrApostrophe(c)) {
      // The character is supplied without a tap, so that the taps d, o, n, t can reach "don't" for
      // the insertion penalty.
      Token* inserted = VariantOf(*t, nodes, tap.insertion_penalty());
      inserted->skipped_key_ = -1;
      const VariantScope scope(&variant_depth_);
      ExpandTap(r, ExpansionMode::kVariant, inserted, next_words);
    }
  }
}

// ---------------------------------------------------------------------------
// Gestures.

bool DecoderSession::DistinctKeys(int a, int b) const {
  if (a == b) return false;
  if (a < 0 || b < 0) return true;
  const float distance = keyboard_->key_distances()[a][b];
  return distance == distance && distance != 0.0f;
}

// Scores dst at row r as coming from src and keeps the result if it beats what dst already has
// pending. A first letter is the exception: its score is written without comparison and is
// impossible after row 0.
bool DecoderSession::ScoreGesture(const Token& src, int32_t r, const TouchSequence& sequence,
                                  Token* dst) {
  float a = dst->key_ >= 0 ? KeyScore(r, dst->key_) : kNegativeInfinity;
  if (dst->prev_key_ == -1) {
    a = r == 0 ? a * params_.gesture_spatial_params().first_key_weight() : kNegativeInfinity;
    dst->pending_at_key_ = a;
    dst->pending_in_segment_ = kNegativeInfinity;
    dst->pending_row_ = static_cast<int16_t>(r);
    return true;
  }
  const int n = keyboard_->num_keys();
  const float b = dst->key_ >= 0
                      ? sequence.segment_scores()[r][dst->prev_key_ + dst->key_ * n]
                      : kNegativeInfinity;
  // A new segment may begin just after the previous key has been reached, so it continues from the
  // at-key score. When the key does not change, the segment goes on and its own score is used.
  const float s =
      DistinctKeys(src.key_, dst->key_) ? src.committed_at_key_ : src.committed_in_segment_;
  if (!(OrderedMax(a + s, b + s) > OrderedMax(dst->pending_in_segment_, dst->pending_at_key_))) {
    return false;
  }
  dst->pending_at_key_ = a + s;
  dst->pending_in_segment_ = b + s;
  dst->pending_row_ = static_cast<int16_t>(r);
  return true;
}

// Unlike ExpandTap, this does not move t to another key: in a gesture the key is part of the
// token's identity, so a different key means a different token. The recursion goes at least one
// letter deeper in the lexicon and so comes to an end.
void DecoderSession::ExpandGesture(int32_t r, Token* t, TokenNBest* next_words) {
  if (!CanExtend(*t)) return;
  if (next_words != nullptr && CanEndWord(*t) && t->IsWordEnd()) StartNextWord(*t, next_words);
  const TouchSequence& sequence = *touch_sequence_;

  const int32_t c0 = t->nodes_.back().codepoint();
  const int16_t g = keyboard_->ExpansionNextKey(c0, t->key_);
  if (g != -1) {
    Token* q = GetOrCreateNextToken(t->nodes_, *t, g);
    if (q != nullptr) ScoreGesture(*t, r, sequence, q);
    if (!keyboard_->IsExpansionComplete(c0, t->key_)) return;
  }

  t->BuildChildrenMap(&children_cache_);
  const std::vector<CodepointNode>& children = t->children_;
  for (size_t begin = 0, end; begin < children.size(); begin = end) {
    const int32_t c = children[begin].codepoint();
    for (end = begin + 1; end < children.size() && children[end].codepoint() == c; ++end) {
    }
    const NodeSpan nodes(&children[begin], end - begin);
    const std::vector<int16_t>& keys = KeysForCodepoint(c);
    for (const int16_t k : keys) {
      Token* q = GetOrCreateNextToken(nodes, *t, k);
      if (q == nullptr) continue;
      // A different key opens a new segment at this row. The rest of the loop body deals with
      // letters that need no movement, such as the second l in "hello".
      if (k != t->key_ && (t->key_ < 0 || DistinctKeys(t->key_, k))) {
        ScoreGesture(*t, r, sequence, q);
        continue;
      }
      // A double letter (or a key at the same centre) stays in t's segment.
      // It shares t's score at this row only once t has one.
      q->prev_key_ = t->prev_key_;
      if (t->pending_row_ == r &&
          OrderedMax(t->pending_in_segment_, t->pending_at_key_) >
              OrderedMax(q->pending_in_segment_, q->pending_at_key_)) {
        q->pending_row_ = t->pending_row_;
        q->pending_at_key_ = t->pending_at_key_;
        q->pending_in_segment_ = t->pending_in_segment_;
      }
      // The second letter is as far along as t, so it takes t's committed scores and is expanded
      // at this same row. Otherwise the next letter could not follow until a later row.
      if (OrderedMax(t->committed_in_segment_, t->committed_at_key_) >=
          OrderedMax(q->committed_in_segment_, q->committed_at_key_)) {
        q->committed_row_ = t->committed_row_;
        q->committed_at_key_ = t->committed_at_key_;
        q->committed_in_segment_ = t->committed_in_segment_;
        ExpandGesture(r, q, next_words);
      }
    }

    if (IsHyphenOrApostrophe(c) || keys.empty()) {
      // A hyphen or apostrophe costs nothing; a letter without a key is
      // omitted.
      Token* crossed = VariantOf(
          *t, nodes,
          IsHyphenOrApostrophe(c) ? 0.0f : params_.tap_spatial_params().omission_penalty());
      // Source and target are one token here, so the keys are not distinct and the score continues
      // from the in-segment value.
      ScoreGesture(*crossed, r, sequence, crossed);
      const VariantScope scope(&variant_depth_);
      ExpandGesture(r, crossed, next_words);
    }
  }
}

// ---------------------------------------------------------------------------
// Words.

float DecoderSession::ScoreWords(const std::vector<StringPiece>& words) {
  // Averages probabilities, not logs, over the scorers: ln 0.2 and ln 0.4 give ln 0.3, about
  // -1.20. Without scorers, or when the sum is 0 or NaN, the answer is negative infinity, which
  // tells WordScore to use the lexicons.
  if (scorers_.empty()) return kNegativeInfinity;
  float sum = 0.0f;
  for (const auto& scorer : scorers_) {
    sum = static_cast<float>(static_cast<double>(sum) +
                             std::exp(static_cast<double>(scorer->Score(words))));
  }
  if (sum == 0.0f || sum != sum) return kNegativeInfinity;
  return logf(sum / static_cast<float>(scorers_.size()));
}

// Fills words with the earlier words followed by the current one. The entries are views into *word
// and the stored history, so neither may change while words is in use.
void DecoderSession::GetWordSequence(const Token& t, std::string* word,
                                     std::vector<StringPiece>* words) const {
  const CodepointNode& last = t.nodes_.back();
  *word = last.lexicon()->GetTermString(last.node());
  words->clear();
  if (t.history_id_ != -1) {
    for (const std::string& w : GetWordHistory(t.history_id_)) words->emplace_back(w);
  }
  words->emplace_back(*word);
}

std::string DecoderSession::GetTokenText(const Token& t) const {
  std::string word;
  std::vector<StringPiece> words;
  GetWordSequence(t, &word, &words);
  return JoinWords(words);
}

std::string DecoderSession::JoinWords(const std::vector<StringPiece>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text.append(words[i].data(), words[i].size());
  }
  return text;
}

// Prefers the language models and falls back to the best lexicon probability. With a lexicon score
// of -7 and a backoff of -3, a word the models cannot score gets -10; if there are no scorers at
// all, the lexicon is the main source and -7 stands.
float DecoderSession::WordScore(const Token& t, const std::vector<StringPiece>& words) {
  if (!scorers_.empty()) {
    const float w = ScoreWords(words);
    if (IsUsableScore(w)) return w;
  }
  float best = kNegativeInfinity;
  for (const CodepointNode& node : t.nodes_) {
    float log_prob;
    if (node.lexicon()->GetTermLogProb(node.node(), &log_prob) && log_prob > best) {
      best = log_prob;
    }
  }
  return scorers_.empty() ? best : best + params_.lexicon_backoff_logp();
}

// A token that has not typed a key cannot end a word. The others need the input type's permission
// for several words and a total close to the best.
bool DecoderSession::CanEndWord(const Token& t) const {
  if (t.key_ < 0) return false;
  const bool allowed = touch_sequence_->is_gesture()
                           ? params_.gesture_spatial_params().allow_multiple_words()
                           : params_.tap_spatial_params().allow_multiple_words();
  return allowed && t.Total() >= best_score_ + params_.word_end_beam();
}

void DecoderSession::StartNextWord(const Token& t, TokenNBest* next_words) {
  GetWordSequence(t, &scratch_word_, &scratch_words_);
  const float s = WordScore(t, scratch_words_);
  // Creates the history even if the list then refuses the token; an unused one is removed at the
  // next StartRow.
  const int32_t id = GetOrCreateHistoryId(t.history_id_, scratch_word_);
  Token u;
  // Must come before InitNextWord, which relies on the root nodes being in place and then sets the
  // scores.
  decoder_->InitRootToken(&u);
  u.InitNextWord(t, id, s);
  if (!touch_sequence_->is_gesture()) {
    const float penalty = params_.tap_spatial_params().new_word_penalty();
    // The new word costs extra with taps. Adding the penalty to the in-segment score leaves it at
    // negative infinity.
    u.committed_at_key_ += penalty;
    u.committed_in_segment_ += penalty;
  }
  next_words->Push(u);
}

void DecoderSession::EmitResult(const Token& t, std::vector<DecoderResult>* results) {
  GetWordSequence(t, &scratch_word_, &scratch_words_);
  const float lm = WordScore(t, scratch_words_) + t.history_logp_;
  // Takes the at-key score, so a gesture that is still on its way to the last letter's key does
  // not count as having typed it.
  const float spatial = t.committed_at_key_;
  const float total = lm + spatial;
  // A total of exactly 0 (a certain word typed exactly) is a result too.
  if (IsUsableScore(lm) && IsUsableScore(total)) {
    AddResult(DecoderResult(JoinWords(scratch_words_), spatial, lm), results, &result_index_);
  }
}

// Merges the predictions of the scorers, keeping the highest score for a word that several of them
// offer.
void DecoderSession::Predict(const std::vector<StringPiece>& words, int32_t num_requested,
                             std::map<std::string, float>* predictions) {
  std::vector<std::pair<std::string, float>> candidates;
  for (const auto& scorer : scorers_) {
    candidates.clear();
    scorer->Predict(words, num_requested, &candidates);
    for (const auto& candidate : candidates) {
      // An impossible (or non-finite) prediction is none.
      if (!std::isfinite(candidate.second)) continue;
      const auto inserted = predictions->emplace(candidate.first, candidate.second);
      if (!inserted.second && !(inserted.first->second > candidate.second)) {
        inserted.first->second = candidate.second;
      }
    }
  }
}

// Follows the child with the best prefix score down one path and records the words that end along
// it, the start included. A path through t, h, e, m yields both "the" and "them" if both are
// words. It stops at a leaf or when the best child is impossible; ties go to the earlier child.
void DecoderSession::CompleteGreedy(const CodepointNode& start,
                                    std::map<std::string, float>* completions) {
  CodepointNode node = start;
  while (true) {
    const NodeSpan children = children_cache_.Find(node);
    float log_prob;
    if (node.lexicon()->GetTermLogProb(node.node(), &log_prob)) {
      (*completions)[node.lexicon()->GetTermString(node.node())] =
          log_prob + params_.lexicon_backoff_logp();
    }
    if (children.size() == 0) return;
    size_t best = 0;
    for (size_t i = 1; i < children.size(); ++i) {
      if (OrderedScore(children[i].prefix_logp()) > OrderedScore(children[best].prefix_logp())) {
        best = i;
      }
    }
    if (!IsUsableScore(children[best].prefix_logp())) return;
    // Copies the child before the next Find, which may move the list it lies in.
    node = children[best];
  }
}

// Extends the best unfinished prefixes to whole words. Model predictions that begin with the
// prefix are tried first: for "hel" a predicted "hello" is added with its model score, the
// prefix's spatial score and the completion penalty.
void DecoderSession::AddCompletions(TokenNBest* prefixes, std::vector<DecoderResult>* results) {
  std::map<std::string, float> predictions;
  Predict({}, kCompletionPredictions, &predictions);
  const float penalty = touch_sequence_->is_gesture()
                            ? params_.gesture_spatial_params().completion_penalty()
                            : params_.tap_spatial_params().completion_penalty();
  // Completions of impossible prefixes are no results.
  const auto add = [this, results](const std::string& word, float spatial, float lm) {
    if (IsUsableScore(spatial + lm)) {
      AddResult(DecoderResult(word, spatial, lm), results, &result_index_);
    }
  };
  // Counts over all prefixes and is not reset. Prefixes come best first, so once one has matched a
  // prediction, the lower ones no longer use the greedy walk.
  int matched = 0;
  for (const Token& t : prefixes->Take()) {
    const CodepointNode& last = t.nodes_.back();
    const std::string prefix = last.lexicon()->GetTermString(last.node());
    const float spatial = penalty + t.committed_at_key_;
    for (const auto& prediction : predictions) {
      if (prediction.first.compare(0, prefix.size(), prefix) == 0 &&
          prediction.first.size() >= prefix.size()) {
        add(prediction.first, spatial, prediction.second);
        ++matched;
      }
    }
    if (matched != 0) continue;
    for (const CodepointNode& node : t.nodes_) {
      std::map<std::string, float> greedy;
      CompleteGreedy(node, &greedy);
      for (const auto& completion : greedy) {
        // The models are asked about the completed word first; the lexicon score from
        // CompleteGreedy serves when they cannot score it.
        float lm = ScoreWords({StringPiece(completion.first)});
        if (!IsUsableScore(lm)) lm = completion.second;
        add(completion.first, spatial, lm);
      }
    }
  }
}

// Adds a last penalty to the spatial scores. Gestures are adjusted by how well they fit, taps by
// whether the word differs from the nearest keys.
void DecoderSession::FinalRescore(std::vector<DecoderResult>* results, DecoderDebug* debug) {
  if (touch_sequence_->is_gesture()) {
    const GestureSpatialParams& gesture = params_.gesture_spatial_params();
    for (DecoderResult& r : *results) {
      const float s = r.spatial_score();
      // The penalty shrinks for good fits and stops growing at the threshold. With a threshold of
      // -10 and a penalty of -4, a score of -5 gets -2 and becomes -7, while -20 gets the full -4
      // and becomes -24.
      const float adjustment = s > gesture.rescale_threshold()
                                   ? gesture.rescale_penalty() * (s / gesture.rescale_threshold())
                                   : gesture.rescale_penalty();
      r.set_spatial_score(adjustment + s);
      if (debug != nullptr) AddDebugResult(r, s, adjustment, debug);
    }
    return;
  }
  const std::vector<int32_t> expected = touch_sequence_->NearestKeyString();
  const float correction = params_.tap_spatial_params().correction_penalty();
  std::vector<int32_t> letters;
  for (DecoderResult& r : *results) {
    Utf8ToCodepoints(r.word().data(), static_cast<int>(r.word().size()), &letters);
    // An empty word or an empty key string is no match and pays the correction.
    bool match = !letters.empty() && !expected.empty();
    size_t j = 0;
    for (size_t i = 0; match && i < letters.size(); ++i) {
      const int32_t letter = FoldLetter(letters[i]);
      // Walks both strings together, letting the word have hyphens and apostrophes that were not
      // touched. "don't" matches the keys d, o, n, t, while for d, i, n, t it fails at the second
      // letter and pays the correction.
      if (j < expected.size() && letter == expected[j]) {
        ++j;
      } else if (!IsHyphenOrApostrophe(letter)) {
        match = false;
      }
    }
    // The keys must be used up as well, so "do" does not match d, o, n.
    match = match && j == expected.size();
    const float raw = r.spatial_score();
    const float adjustment = match ? 0.0f : correction;
    r.set_spatial_score(raw + adjustment);
    if (debug != nullptr) AddDebugResult(r, raw, adjustment, debug);
  }
}

// ---------------------------------------------------------------------------
// Debug recording.

void DecoderSession::FillDebugTouchData(DecoderDebug* debug) const {
  // Removes results recorded earlier in the message, so that those added by this call stand alone.
  // The touch points that follow are written for gestures, the input that is resampled.
  debug->clear_results();
  if (touch_sequence_ == nullptr || !touch_sequence_->is_gesture()) return;
  TouchData* resampled = debug->mutable_resampled_touch_data();
  resampled->set_is_gesture(true);
  const int32_t n = touch_sequence_->size();
  for (int32_t i = 0; i < n; ++i) {
    TouchPoint* point = resampled->add_touch_points();
    // A single point is recorded as DOWN, since the first test wins.
    point->set_action(i == 0 ? TouchPoint::DOWN : i == n - 1 ? TouchPoint::UP : TouchPoint::MOVE);
    point->set_pointer_id(kPointerId);
    point->set_x(touch_sequence_->xs()[i]);
    point->set_y(touch_sequence_->ys()[i]);
    point->set_time(0);
  }
}

void DecoderSession::AddDebugIteration(const std::vector<Token*>& tokens,
                                       DecoderDebug* debug) const {
  // Reads the committed scores. ProcessRow calls this before expanding, so the record of a row
  // shows the tokens as the previous row left them.
  DecoderDebug::Iteration* iteration = debug->add_iterations();
  iteration->set_best_score(best_score_);
  iteration->set_expansion_threshold(params_.expansion_beam() + best_score_);
  iteration->set_word_end_threshold(params_.word_end_beam() + best_score_);
  iteration->set_extra_threshold(params_.word_end_beam() + best_score_);
  const std::vector<int32_t>& codes = keyboard_->key_codes();
  for (const Token* t : tokens) {
    DecoderDebug::Token* record = iteration->add_tokens();
    record->set_text(GetTokenText(*t));
    // Token keys are indices into the keyboard's codes. The field stays unset when the token has
    // no key.
    if (t->key_ >= 0) record->set_key(CodepointsToUtf8(&codes[t->key_], 1));
    if (t->prev_key_ >= 0) record->set_prev_key(CodepointsToUtf8(&codes[t->prev_key_], 1));
    const float spatial = std::max(t->committed_in_segment_, t->committed_at_key_);
    record->set_total_score(spatial + (t->history_logp_ + t->lookahead_logp_));
    record->set_lm_score(t->lookahead_logp_ + t->history_logp_);
    record->set_lookahead_score(t->lookahead_logp_);
    record->set_lookahead_weight(params_.prefix_lookahead_weight());
    record->set_history_score(t->history_logp_);
    record->set_spatial_score(spatial);
    record->set_at_key_score(t->committed_at_key_);
    record->set_segment_score(t->committed_in_segment_);
  }
}

void DecoderSession::AddDebugResult(const DecoderResult& r, float raw_spatial_score,
                                    float adjustment, DecoderDebug* debug) const {
  DecoderDebug::Result* record = debug->add_results();
  record->set_text(r.word());
  record->set_total_score(r.lm_score() + r.spatial_score());
  record->set_lm_score(r.lm_score());
  record->set_raw_spatial_score(raw_spatial_score);
  record->set_spatial_adjustment(adjustment);
  record->set_spatial_score(r.spatial_score());
}

// Puts the recorded results in the order of their adjusted totals and marks the leading ones as
// returned, then sums up the life of each text over the iterations.
void DecoderSession::FinishDebug(DecoderDebug* debug) const {
  auto* records = debug->mutable_results();
  std::sort(records->begin(), records->end(),
            [](const DecoderDebug::Result& a, const DecoderDebug::Result& b) {
              return OrderedScore(a.total_score()) > OrderedScore(b.total_score());
            });
  const size_t returned = std::min(static_cast<size_t>(debug->results_size()),
                                   static_cast<size_t>(static_cast<uint32_t>(params_.max_results())));
  for (size_t i = 0; i < returned; ++i) records->Mutable(static_cast<int>(i))->set_returned(true);

  if (debug->iterations_size() == 0) return;
  std::map<std::string, DecoderDebug::Candidate> candidates;
  for (int i = 0; i < debug->iterations_size(); ++i) {
    for (const DecoderDebug::Token& token : debug->iterations(i).tokens()) {
      // The first sighting sets both ends and later ones move just the last. A text seen at
      // iterations 2, 3 and 5 is recorded as 2 to 5, without a trace of the gap.
      const auto inserted = candidates.emplace(token.text(), DecoderDebug::Candidate());
      DecoderDebug::Candidate& candidate = inserted.first->second;
      if (inserted.second) {
        candidate.set_text(token.text());
        candidate.set_first_iteration(i);
      }
      candidate.set_last_iteration(i);
    }
  }
  // The map hands the candidates over sorted by text, not by score or time.
  for (const auto& entry : candidates) *debug->add_candidates() = entry.second;
}

}  // namespace decoder
}  // namespace keyboard
