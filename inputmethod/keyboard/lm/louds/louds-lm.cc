#include "inputmethod/keyboard/lm/louds/louds-lm.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

// Work for a thread of its own, started early (Begin) so that it is
// running by the time the caller releases the work. Whichever comes to
// released work first does it: the caller takes it back when the thread has
// not begun by the time the caller waits for it, so a thread slow to come
// up costs no more than its start. Without a thread (none begun, or none
// to be had) the work runs on the calling thread when released.
class SideWork {
 public:
  explicit SideWork(std::function<void()> work) : shared_(new Shared) {
    shared_->work = std::move(work);
  }
  // Starts the thread, once, before the work is released.
  void Begin() {
    if (!started_) started_ = Start();
  }
  ~SideWork() {
    if (shared_->state.load(std::memory_order_relaxed) == kPending) Release(false);
    Wait();
  }
  SideWork(const SideWork&) = delete;
  SideWork& operator=(const SideWork&) = delete;

  // Lets the work run, or drops it; once only.
  void Release(bool run) {
    if (!started_) {
      shared_->state.store(run ? kDone : kDropped, std::memory_order_relaxed);
      if (run) shared_->work();
      return;
    }
    shared_->Publish(run ? kReleased : kDropped);
  }

  // Returns once released work has run.
  void Wait() {
    if (!started_) return;
    started_ = false;
    int state = kReleased;
    if (shared_->state.compare_exchange_strong(state, kDone, std::memory_order_acquire)) {
      shared_->work();
      return;
    }
    if (state == kClaimed) shared_->Await(kClaimed);
  }

 private:
  // pending -> released -> claimed -> done by the thread, released -> done
  // by the caller, or pending -> dropped.
  enum State { kPending, kReleased, kDropped, kClaimed, kDone };
  // Outlives the caller's frame, for a thread that comes up late.
  struct Shared {
    std::function<void()> work;
    std::atomic<int> state{kPending};
    std::mutex mutex;
    std::condition_variable changed;

    void Publish(int next) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        state.store(next, std::memory_order_release);
      }
      changed.notify_all();
    }
    // Until the state leaves from: spun for a while (it is expected soon),
    // then slept for; returns the new state.
    int Await(int from) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      int now;
      while ((now = state.load(std::memory_order_acquire)) == from) {
        if (std::chrono::steady_clock::now() > until) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [this, from] {
            return state.load(std::memory_order_acquire) != from;
          });
          return state.load(std::memory_order_acquire);
        }
      }
      return now;
    }
  };

  static void* Run(void* argument) {
    std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(argument));
    Shared& shared = **owned;
    int state = shared.Await(kPending);
    if (state == kReleased &&
        shared.state.compare_exchange_strong(state, kClaimed, std::memory_order_acquire)) {
      shared.work();
      shared.Publish(kDone);
    }
    return nullptr;
  }

  // A new thread may wait on its parent's processor until the parent
  // blocks, which would leave the halves one after the other: it is kept
  // off the calling thread's processor from its start. It is detached, as
  // the caller may not wait for it.
  bool Start() {
    cpu_set_t cpus;
    const int here = sched_getcpu();
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0 || here < 0 || here >= CPU_SETSIZE) {
      return false;
    }
    CPU_CLR(here, &cpus);
    if (CPU_COUNT(&cpus) == 0) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    std::unique_ptr<std::shared_ptr<Shared>> argument(new std::shared_ptr<Shared>(shared_));
#if defined(__GLIBC__)
    const bool placed = pthread_attr_setaffinity_np(&attributes, sizeof(cpus), &cpus) == 0;
#else
    // No such attribute elsewhere: the scheduler places the thread.
    const bool placed = true;
#endif
    pthread_t thread;
    const bool started =
        placed && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
        pthread_create(&thread, &attributes, &SideWork::Run, argument.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started) argument.release();
    return started;
  }

  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};

// The root's children, the unigrams, of a trie checked or not (even one
// whose bit vectors are not yet found consistent): the load's budget needs
// them before the checks, and they mean something once those pass. The
// root's run of children starts at bit 2; a shape too short for it is
// refused by the shape pass.
uint32_t RootChildren(const LoudsLm::NgramTrie& trie) {
  const BitVector& louds = trie.louds();
  return louds.size() > 2 && louds.CoversSize() ? louds.NextClear(2) - 2 : 0;
}

// The root's children are the unigrams 0, 1, 2, ... in order (the unigram of
// id t is node t + 1), and every deeper label is one of them: below
// label_limit(), which the shape pass checks.
class NgramRule {
 public:
  explicit NgramRule(const LoudsLm::NgramTrie& trie)
      : trie_(trie), unigrams_(RootChildren(trie)) {}

  uint32_t label_limit() const { return unigrams_; }
  bool Finish() const { return LabelsCount(trie_.label_bytes(), unigrams_); }
  uint32_t unigrams() const { return unigrams_; }

 private:
  // Whether labels 1 to count are 0 to count - 1.
  static bool LabelsCount(const unsigned char* bytes, uint32_t count) {
    using Lanes = internal::LabelLanes<unsigned short>;
    constexpr uint32_t kLanes = sizeof(Lanes) / sizeof(unsigned short);
    Lanes expected = {0, 1, 2, 3, 4, 5, 6, 7};
    decltype(Lanes() != Lanes()) wrong = {};
    uint32_t c = 1;
    for (; c + kLanes <= count + 1; c += kLanes, expected += kLanes) {
      wrong |= internal::LoadLanes<unsigned short>(bytes, c) != expected;
    }
    bool bad = internal::AnyLane(wrong);
    for (; c <= count; ++c) {
      unsigned short label;
      std::memcpy(&label, bytes + uint64_t{c} * sizeof(label), sizeof(label));
      bad |= label != c - 1;
    }
    return !bad;
  }

  const LoudsLm::NgramTrie& trie_;
  const uint32_t unigrams_;
};

// Orders a min-heap by score.
bool HigherScore(const std::pair<uint16_t, float>& a, const std::pair<uint16_t, float>& b) {
  return a.second > b.second;
}

// Parameters that would make every score NaN are refused.
bool CheckParams(const LoudsLmParams& params, std::string* error) {
  std::ostringstream text;
  if (!std::isfinite(params.quantizer_max()) || params.quantizer_max() < 0.0f) {
    text << "invalid quantizer max " << params.quantizer_max();
  } else if (!std::isfinite(params.backoff_logp())) {
    text << "invalid backoff logp " << params.backoff_logp();
  } else if (!std::isfinite(params.capitalization_penalty())) {
    text << "invalid capitalization penalty " << params.capitalization_penalty();
  } else {
    return true;
  }
  *error = text.str();
  return false;
}

}  // namespace

LoudsLm::LoudsLm(const LoudsLmParams& params)
    : params_(params), quantizer_(new EqualSizeBinQuantizer(params.quantizer_max(), 8)) {
  DecodeCosts();
}

void LoudsLm::DecodeCosts() {
  for (uint32_t code = 0; code < costs_.size(); ++code) costs_[code] = quantizer_->Decode(code);
}

LoudsLm::~LoudsLm() = default;

bool LoudsLm::MapFromFile(const std::string& path, int32_t offset, int32_t length) {
  if (length < 8) {
    LOG(ERROR) << "Cannot map file: length too small to contain header";
    return false;
  }
  if (offset < 0) {
    LOG(ERROR) << "Cannot map file: negative offset " << offset;
    return false;
  }
  // Without blocking: a FIFO would otherwise wait for a writer forever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "Can't open file descriptor. path = " << path;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    LOG(ERROR) << "Cannot map file: cannot stat " << path;
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    LOG(ERROR) << "Cannot map file: not a regular file: " << path;
    close(fd);
    return false;
  }
  if (int64_t{offset} + int64_t{length} > static_cast<int64_t>(st.st_size)) {
    LOG(ERROR) << "Cannot map file: (offset + length) greater than file size";
    close(fd);
    return false;
  }
  // Mapped aside: a failed load keeps the model's present mapping.
  ScopedMmap mapping;
  void* address = mapping.MapFileRegion(fd, offset, length,
                                        static_cast<uint32_t>(sysconf(_SC_PAGESIZE)),
                                        PROT_READ, MAP_PRIVATE);
  close(fd);
  // The mapping facility has logged why.
  if (address == nullptr || !Map(address, length)) return false;
  mmap_.Swap(&mapping);
  return true;
}

bool LoudsLm::Map(const void* address, size_t length) {
  if (length < 8) {
    LOG(ERROR) << "Cannot map file: length too small to contain header";
    return false;
  }
  std::unique_ptr<Mapper> mapper;
  NewMapper(&mapper);
  OpenMapper(mapper.get(), address, length);
  return Load(mapper.get(), "Map failed: ", length);
}

bool LoudsLm::ReadFromFile(const std::string& path) {
  std::unique_ptr<Reader> reader;
  NewReader(&reader);
  if (!OpenReader(reader.get(), path)) return false;
  const bool ok = Read(reader.get());
  reader->Close();
  // The model now owns its pieces; a mapping of an earlier load goes.
  if (ok) ScopedMmap().Swap(&mmap_);
  return ok;
}

bool LoudsLm::Read(Reader* reader) { return Load(reader, "Read failed: ", 0); }

template <typename Source>
bool LoudsLm::Load(Source* source, const char* failed, uint64_t length) {
  // Everything is built aside and replaces the model only once all of it
  // loaded, so a failed load leaves the model as it was.
  std::string error;
  uint32_t magic = 0;
  if (!ConsumeScalar(source, &magic) || !source->Skip(4)) {
    LOG(ERROR) << failed << "truncated model file";
    return false;
  }
  if (magic != kLoudsLmMagic) {
    LOG(ERROR) << failed << "invalid magic number " << magic;
    return false;
  }

  // The block's size is checked before any of it is read.
  uint64_t block_bytes = 0;
  if (!ConsumeScalar(source, &block_bytes)) {
    LOG(ERROR) << failed << "parameter block is truncated or malformed";
    return false;
  }
  if (block_bytes > input_limits::kMaxModelParamsBytes) {
    LOG(ERROR) << failed << "parameter block of " << block_bytes
               << " bytes is larger than the limit of " << input_limits::kMaxModelParamsBytes;
    return false;
  }
  Vector<char> block;
  if (!ConsumeVectorBytes(source, block_bytes, &block)) {
    LOG(ERROR) << failed << "parameter block is truncated or malformed";
    return false;
  }
  LoudsLmParams params(params_);
  if (!block.empty()) {
    // Parsed where it lies, mapped or read, without a copy.
    if (!params.ParseFromArray(block.bytes(), static_cast<int>(block.size()))) {
      LOG(ERROR) << "Cannot parse params string as protobuf";
      return false;
    }
  }
  if (params.format_version() != LoudsLmParams::CURRENT_FORMAT_VERSION) {
    LOG(ERROR) << failed << "invalid format version " << static_cast<int>(params.format_version());
    return false;
  }
  if (!CheckParams(params, &error)) {
    LOG(ERROR) << failed << error;
    return false;
  }

  // The n-gram trie is checked and indexed on a second thread while this
  // one checks the lexicon and builds its tables; they share nothing (the
  // trie is checked against the lexicon's id limit, taken first). The
  // thread is started as soon as the model's size is known to be worth it,
  // so that it is up by the time its work can begin.
  std::unique_ptr<LoudsLexicon> lexicon(new LoudsLexicon);
  std::unique_ptr<NgramTrie> trie(new NgramTrie);
  bool trie_taken = false;
  bool whole = false;
  uint32_t term_id_limit = 0;
  uint64_t ngram_budget = 0;
  uint32_t num_unigrams = 0;
  bool trie_consistent = false;
  bool trie_ok = false;
  SideWork ngram_side([&] {
    trie_consistent = trie_taken && trie->IsConsistent();
    trie_ok = trie_consistent && CheckNgramTrie(trie.get(), term_id_limit, &num_unigrams, &error);
    if (trie_ok && whole) trie->IndexChildren(num_unigrams + 1, ngram_budget);
  });
  if (length >= kParallelLexiconBytes + kParallelNgramBytes) ngram_side.Begin();

  const uint64_t lexicon_start = source->position();
  if (!lexicon->Consume(source, &error)) {
    LOG(ERROR) << failed << error;
    return false;
  }
  const uint64_t lexicon_bytes = source->position() - lexicon_start;

  // The rest is taken before any check, so that the budget of the tables is
  // known before either half begins; failures are reported in the order of
  // the file all the same. The n-gram section's bit vectors too are found
  // consistent only then: the budget needs only their sizes.
  trie_taken = trie->Consume(source, /*check=*/false);
  const uint64_t trie_bytes = source->position() - lexicon_start - lexicon_bytes;
  uint32_t max_order = 0;
  const bool order_taken = trie_taken && ConsumeScalar(source, &max_order) && source->Skip(4);
  // Every model holds unigrams; larger orders would overflow the scoring.
  const bool order_valid =
      max_order != 0 && max_order <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  whole = order_taken && order_valid;

  // Tables spare the walks their selects and searches, within a quarter of
  // the model's size: select hints for both tries' shapes, built by their
  // checks (at 1/16 byte a node they always fit), then the n-gram trie's
  // child table for its root and unigrams, where every n-gram walk starts,
  // then the lexicon's tables. Each size follows from the sizes alone.
  uint64_t lexicon_budget = 0;
  if (whole) {
    uint64_t budget = source->position() / 4;
    auto spend = [&budget](uint64_t bytes) { budget -= std::min(budget, bytes); };
    spend(trie->select_hint_bytes() + lexicon->trie().select_hint_bytes());
    ngram_budget = budget;
    spend(trie->ChildTableBytes(RootChildren(*trie) + 1, budget));
    lexicon_budget = budget;
  }

  term_id_limit = lexicon->term_id_limit();
  if (whole && lexicon_bytes >= kParallelLexiconBytes && trie_bytes >= kParallelNgramBytes) {
    ngram_side.Begin();
  }
  ngram_side.Release(true);
  std::string lexicon_error;
  const bool lexicon_ok = lexicon->Check(&lexicon_error);
  if (lexicon_ok && whole) lexicon->BuildTables(lexicon_budget);
  ngram_side.Wait();
  if (!lexicon_ok) {
    LOG(ERROR) << failed << lexicon_error;
    return false;
  }
  if (!trie_consistent) {
    LOG(ERROR) << failed << "n-gram trie section is truncated or malformed";
    return false;
  }
  if (!trie_ok) {
    LOG(ERROR) << failed << error;
    return false;
  }
  if (!order_taken) {
    LOG(ERROR) << failed << "maximum order is missing";
    return false;
  }
  if (!order_valid) {
    LOG(ERROR) << failed << "invalid maximum order " << max_order;
    return false;
  }

  params_.Swap(&params);
  lexicon_ = std::move(lexicon);
  ngram_trie_ = std::move(trie);
  num_unigrams_ = num_unigrams;
  max_order_ = static_cast<int32_t>(max_order);
  quantizer_.reset(new EqualSizeBinQuantizer(params_.quantizer_max(), 8));
  DecodeCosts();
  return true;
}

bool LoudsLm::CheckNgramTrie(NgramTrie* trie, uint32_t term_id_limit, uint32_t* num_unigrams,
                             std::string* error) {
  NgramRule rule(*trie);
  bool ok = trie->CheckAndHintSelects(&rule, /*needs_select1=*/false, rule.label_limit());
  // Every node but the root carries a value, so unigram t has terminal id t.
  if (ok && trie->has_explicit_terminals()) {
    const BitVector& terminals = trie->terminals();
    ok = !BitVectorGet(terminals, 0) &&
         terminals.num_1s() == static_cast<uint32_t>(trie->num_nodes() - 1);
  }
  if (!ok) {
    *error = "n-gram trie breaks the trie rules";
    return false;
  }
  if (rule.unigrams() < term_id_limit) {
    *error = "n-gram unigrams do not cover the lexicon's term ids";
    return false;
  }
  *num_unigrams = rule.unigrams();
  return true;
}

int32_t LoudsLm::FindNgram(const uint16_t* ids, size_t count) const {
  if (count == 0) return 0;
  if (ids[0] >= num_unigrams_) return -1;
  return ngram_trie_->FindFrom(ids[0] + 1, ids + 1, static_cast<int32_t>(count - 1));
}

void LoudsLm::BestK::Offer(uint16_t term_id, float score) {
  if (k_ == 0) return;
  if (!heap_) {
    pairs_.emplace_back(term_id, score);
    if (pairs_.size() == k_ + 1) {
      // The lowest of the K + 1 goes to the spare last slot.
      std::make_heap(pairs_.begin(), pairs_.end(), HigherScore);
      std::pop_heap(pairs_.begin(), pairs_.end(), HigherScore);
      heap_ = true;
    }
    return;
  }
  if (score <= pairs_.front().second) return;
  const auto kept_end = pairs_.begin() + k_;
  std::pop_heap(pairs_.begin(), kept_end, HigherScore);
  pairs_[k_] = pairs_[k_ - 1];
  pairs_[k_ - 1] = {term_id, score};
  std::push_heap(pairs_.begin(), kept_end, HigherScore);
}

std::vector<std::pair<uint16_t, float>> LoudsLm::BestK::Take() {
  if (heap_) pairs_.resize(k_);
  return std::move(pairs_);
}

std::vector<uint16_t> LoudsLm::GetTermIds(const std::vector<std::string>& words) const {
  std::vector<uint16_t> ids;
  ids.reserve(words.size());
  for (const std::string& word : words) {
    ids.push_back(static_cast<uint16_t>(lexicon_->GetTermId(word)));
  }
  return ids;
}

namespace {

// Where the ids before end that stand after the last unknown one begin,
// limit of them at most.
inline const uint16_t* KnownIds(const uint16_t* end, size_t limit) {
  const uint16_t* begin = end;
  for (const uint16_t* const full = end - limit; begin != full && begin[-1] != kUnknownId;) --begin;
  return begin;
}

}  // namespace

inline uint16_t* LoudsLm::CollectTermIds(const std::vector<uint16_t>& context_ids,
                                         const std::vector<StringPiece>& terms, size_t limit,
                                         uint16_t* end) const {
  // Taken newest first, each in front of the one before, so they stand
  // oldest first.
  uint16_t* begin = end;
  uint16_t* const full = end - limit;
  for (size_t t = terms.size(); t > 0 && begin != full; --t) {
    const uint16_t id = static_cast<uint16_t>(lexicon_->GetTermId(terms[t - 1]));
    if (id == kUnknownId) return begin;
    *--begin = id;
  }
  for (size_t c = context_ids.size(); c > 0 && begin != full; --c) {
    const uint16_t id = context_ids[c - 1];
    if (id == kUnknownId) break;
    *--begin = id;
  }
  return begin;
}

namespace {

// Room for the ids of one query: on the stack for the usual orders.
class IdBuffer {
 public:
  explicit IdBuffer(size_t capacity)
      : heap_(capacity > kInline ? new uint16_t[capacity] : nullptr) {}
  uint16_t* data() { return heap_ ? heap_.get() : inline_; }

 private:
  static constexpr size_t kInline = 8;
  uint16_t inline_[kInline];
  // Only past the usual orders; a pointer costs less to set up than a vector.
  std::unique_ptr<uint16_t[]> heap_;
};

// The most ids a sequence of the limit can hold for these inputs.
size_t SequenceCapacity(const std::vector<uint16_t>& context_ids,
                        const std::vector<StringPiece>& terms, int32_t limit) {
  return std::min<size_t>(limit > 0 ? limit : 0, context_ids.size() + terms.size());
}

}  // namespace

std::vector<uint16_t> LoudsLm::BuildTermIdSequence(const std::vector<uint16_t>& context_ids,
                                                   const std::vector<StringPiece>& terms,
                                                   int32_t limit) const {
  std::vector<uint16_t> ids(SequenceCapacity(context_ids, terms, limit));
  const uint16_t* const begin =
      CollectTermIds(context_ids, terms, ids.size(), ids.data() + ids.size());
  ids.erase(ids.begin(), ids.begin() + (begin - ids.data()));
  return ids;
}

float LoudsLm::CapitalizationPenalty(StringPiece word) const {
  // A zero penalty changes nothing, whatever the case.
  const float penalty = params_.capitalization_penalty();
  if (penalty == 0.0f && !std::signbit(penalty)) return 0.0f;
  const std::string lower = ToLowerUtf8(word.data(), word.size());
  return StringPiece(lower) == word ? 0.0f : penalty;
}

// Always inline: both kinds of query end in it, and the call would cost
// them their registers.
inline __attribute__((always_inline)) bool LoudsLm::ScoreIds(const uint16_t* ids, size_t count,
                                                             int64_t missing,
                                                             const StringPiece* last_term,
                                                             float* log_prob) const {
  // The longest stored n-gram ending in the word wins; each dropped context
  // position costs one back-off.
  const NgramTrie& trie = *ngram_trie_;
  const uint32_t num_unigrams = num_unigrams_;
  const float backoff = params_.backoff_logp();
  float p = static_cast<float>(missing) * backoff;
  for (const uint16_t* const last = ids + count - 1; ids != last; ++ids) {
    if (*ids < num_unigrams) {
      const int32_t node =
          trie.FindFrom(*ids + 1, ids + 1, static_cast<int32_t>(last - ids));
      // The load holds every node but the root to a value, so a node found
      // has terminal id node - 1.
      if (node > 0) {
        *log_prob = p - Cost(trie.GetValue(node - 1));
        return true;
      }
    }
    p += backoff;
  }
  const uint16_t id = *ids;
  // A zero penalty of either sign leaves a negative p as it is, so an id's
  // text is rebuilt only when the penalty can count.
  if (p < 0 && params_.capitalization_penalty() != 0.0f) {
    p += last_term == nullptr ? CapitalizationPenalty(lexicon_->GetTermString(id))
                              : CapitalizationPenalty(*last_term);
  }
  *log_prob = p - UnigramCost(id);
  return true;
}

bool LoudsLm::GetLogProb(const std::vector<uint16_t>& context_ids,
                         const std::vector<StringPiece>& terms, float* log_prob) const {
  const size_t capacity = SequenceCapacity(context_ids, terms, max_order_);
  if (terms.empty()) {
    // Ids alone are the sequence where they lie.
    const uint16_t* const end = context_ids.data() + context_ids.size();
    const uint16_t* const ids = KnownIds(end, capacity);
    const size_t count = static_cast<size_t>(end - ids);
    if (count == 0) return false;
    return ScoreIds(ids, count, static_cast<int64_t>(capacity - count), nullptr, log_prob);
  }
  IdBuffer buffer(capacity);
  uint16_t* const end = buffer.data() + capacity;
  const uint16_t* ids = end;
  if (terms.size() == 1 && capacity != 0) {
    // One term, the usual query: its id, then the context's known ids
    // before it. The capacity leaves the context at least capacity - 1.
    const uint16_t id = static_cast<uint16_t>(lexicon_->GetTermId(terms[0]));
    if (id != kUnknownId) {
      uint16_t* begin = end - 1;
      *begin = id;
      const uint16_t* const full = end - capacity;
      for (const uint16_t* c = context_ids.data() + context_ids.size();
           begin != full && c[-1] != kUnknownId;) {
        *--begin = *--c;
      }
      ids = begin;
    }
  } else {
    ids = CollectTermIds(context_ids, terms, capacity, end);
  }
  const size_t count = static_cast<size_t>(end - ids);
  // The positions of the order that found no id.
  const int64_t missing = static_cast<int64_t>(capacity - count);
  const StringPiece& word = terms.back();
  if (count != 0) return ScoreIds(ids, count, missing, &word, log_prob);

  // The last term has no id: the lexicon may still know it.
  float lexicon_log_prob;
  if (!lexicon_->GetTermLogProb(lexicon_->FindNode(word.data(), word.size()),
                                &lexicon_log_prob)) {
    return false;
  }
  float result = lexicon_log_prob + static_cast<float>(missing - 1) * params_.backoff_logp();
  if (missing - 1 > 0) result += CapitalizationPenalty(word);
  *log_prob = result;
  return true;
}

bool LoudsLm::CollectNextTerms(const std::vector<uint16_t>& context, float base,
                               BestK* best) const {
  const int32_t node = FindNgram(context.data(), context.size());
  if (node < 0) return false;
  std::vector<unsigned short> labels;
  std::vector<int32_t> children;
  ngram_trie_->GetChildren(node, &labels, &children);
  const float floor = params_.min_prediction_unigram_logp();
  for (size_t i = 0; i < children.size(); ++i) {
    if (context.size() >= 2 && -UnigramCost(labels[i]) < floor) continue;
    const float cost = Cost(ngram_trie_->GetValue(ngram_trie_->GetTerminalId(children[i])));
    best->Offer(labels[i], base - cost);
  }
  return true;
}

void LoudsLm::PredictNextTerms(const std::vector<uint16_t>& context_ids,
                               const std::vector<StringPiece>& terms, int32_t k,
                               std::map<std::string, float>* out) const {
  std::vector<uint16_t> context = BuildTermIdSequence(context_ids, terms, max_order_ - 1);
  if (context.empty()) return;
  const float backoff = params_.backoff_logp();
  float base = static_cast<float>(std::min<int64_t>(max_order_ - 1,
                                                    context_ids.size() + terms.size()) -
                                  static_cast<int64_t>(context.size())) *
               backoff;
  BestK best(k);
  // The context, then ever shorter ones down to the newest id alone; the
  // empty context (every unigram) is never enumerated.
  for (; !context.empty(); context.erase(context.begin())) {
    CollectNextTerms(context, base, &best);
    base += backoff;
  }
  std::vector<std::pair<uint16_t, float>> pairs = best.Take();
  std::sort(pairs.begin(), pairs.end(), HigherScore);
  for (const auto& pair : pairs) {
    std::string word = lexicon_->GetTermString(pair.first);
    if (IsReservedTerm(word)) continue;
    auto it = out->find(word);
    if (it == out->end()) {
      out->emplace(std::move(word), pair.second);
    } else if (pair.second > it->second) {
      it->second = pair.second;
    }
  }
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard
