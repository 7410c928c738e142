#include "inputmethod/keyboard/lm/louds/marisa-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {
namespace louds {

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
  if (this != &other) {
    // Moving a std::vector keeps its buffer, so data_ stays valid.
    owned_ = std::move(other.owned_);
    data_ = other.data_;
    size_ = other.size_;
    other.owned_.clear();
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void ByteBlock::Borrow(const unsigned char* data, uint64_t size) {
  owned_.clear();
  owned_.shrink_to_fit();
  data_ = data;
  size_ = size;
}

void ByteBlock::Adopt(std::vector<unsigned char> bytes) {
  owned_ = std::move(bytes);
  data_ = owned_.data();
  size_ = owned_.size();
}

void ByteBlock::Clear() { Borrow(nullptr, 0); }

namespace {

constexpr uint32_t kBlockBits = 512;
constexpr uint32_t kUnitsPerBlock = kBlockBits / 32;
constexpr uint32_t kSamplesEvery = 512;
// Bits 27 to 31 of a rank record's hi word carry nothing.
constexpr uint32_t kHiMask = 0x07FFFFFFu;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// For each byte of shape bits (bit 0 first): the lowest running count of
// ones minus zeros after each of its bits, and that count after all eight.
struct ShapeByteTable {
  constexpr ShapeByteTable() : lowest(), net() {
    for (int b = 0; b < 256; ++b) {
      int running = 0;
      int low = 8;
      for (int bit = 0; bit < 8; ++bit) {
        running += (b >> bit) & 1 ? 1 : -1;
        low = running < low ? running : low;
      }
      lowest[b] = static_cast<signed char>(low);
      net[b] = static_cast<signed char>(running);
    }
  }
  signed char lowest[256];
  signed char net[256];
};
constexpr ShapeByteTable kShapeBytes;

// The word operations of the shape pass, in portable code.
struct PortableBits {
  // The run starts of the word by set bit (and its clear bits after its last
  // one as the next word's first), and its set bits.
  static uint64_t RunStarts(uint64_t word, uint64_t, uint32_t* ones) {
    return internal::RunStartsOfWord(word, ones);
  }
  // Position of the clear bit of the given rank.
  static uint32_t SelectClear(uint64_t word, uint32_t rank) {
    return internal::SelectInWord64(~word, rank);
  }
  static uint32_t PopCount(uint64_t word) { return internal::PopCount64(word); }
};

#ifdef MQ_FAST_BIT_OPS
// The same with the bit extract, deposit and count instructions.
struct FastBits {
  static uint32_t PopCount(uint64_t word) { return internal::FastPopCount64(word); }
  static uint64_t RunStarts(uint64_t word, uint64_t previous_top, uint32_t* ones) {
    *ones = PopCount(word);
    // The set bits after a clear one, gathered by set bit.
    const uint64_t starts = word & ~(word << 1 | previous_top);
    uint64_t gathered;
    asm("pextq %2, %1, %0" : "=r"(gathered) : "r"(starts), "rm"(word));
    return gathered;
  }
  static uint32_t SelectClear(uint64_t word, uint32_t rank) {
    return internal::FastSelectInWord64(~word, rank);
  }
};
#endif

// Calls fn with the fast word operations, where asked and built, else the
// portable ones.
template <typename Fn>
auto WithBits(bool fast_bit_ops, Fn fn) {
#ifdef MQ_FAST_BIT_OPS
  if (fast_bit_ops) return fn(FastBits());
#endif
  (void)fast_bit_ops;
  return fn(PortableBits());
}

// One kind's select samples, met as the block count passes them: sample j
// is a bit of that kind with 512 j of them before it. Such samples rise, a
// block apart at least, so each is met in its own block in turn; one out of
// order, in a block already passed or past the last, is never met.
struct SampleWalk {
  SampleWalk(const Vector<uint32_t>& samples, uint32_t to_meet, bool set)
      : samples(samples), to_meet(to_meet), set(set) {
    Advance();
  }
  void Advance() { block = met < to_meet ? samples[met] / kBlockBits : ~0u; }
  // The sample in the block of the bytes given, with ones set bits before
  // it; false when it disagrees.
  template <typename Bits>
  bool Meet(uint32_t size, const unsigned char* block, uint32_t ones) {
    const uint32_t position = samples[met];
    if (position >= size) return false;
    uint64_t word;
    for (uint32_t k = 0; k < position % kBlockBits / 64; ++k) {
      std::memcpy(&word, block + k * 8, 8);
      ones += Bits::PopCount(word);
    }
    std::memcpy(&word, block + position % kBlockBits / 64 * 8, 8);
    ones += Bits::PopCount(word & ((uint64_t{1} << (position % 64)) - 1));
    const uint32_t rank = set ? ones : position - ones;
    if (((word >> (position % 64)) & 1) != set ||
        uint64_t{rank} != uint64_t{met} * kSamplesEvery) {
      return false;
    }
    ++met;
    Advance();
    return true;
  }
  const Vector<uint32_t>& samples;
  const uint32_t to_meet;  // all but the last, which is the size
  const bool set;
  uint32_t met = 0;
  uint32_t block = 0;  // the next sample's
};

// The set bits of the units, checking each block's rank record on the way
// and the samples of both walks as their blocks pass; above any count
// (kRanksDisagree) at the first record or sample that disagrees. A short
// last block reads as zeros.
constexpr uint64_t kRanksDisagree = uint64_t{1} << 32;
template <typename Bits>
uint64_t CountAgainstRanks(const unsigned char* unit_bytes, uint32_t num_units, uint32_t size,
                           const Vector<RankRecord>& ranks, uint64_t num_blocks,
                           SampleWalk* zeros, SampleWalk* ones) {
  uint32_t total = 0;
  auto block = [&](uint32_t b, const unsigned char* bytes) __attribute__((always_inline)) {
    const RankRecord record = ranks[b];
    uint32_t running[8];
    uint32_t in_block = 0;
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k) {
      uint64_t word;
      std::memcpy(&word, bytes + k * 8, 8);
      running[k] = in_block;
      in_block += Bits::PopCount(word);
    }
    const uint32_t lo = running[1] | running[2] << 7 | running[3] << 15 | running[4] << 23;
    const uint32_t hi = running[5] | running[6] << 9 | running[7] << 18;
    if (record.abs != total || record.lo != lo || (record.hi & kHiMask) != hi) return false;
    if (zeros->block == b && !zeros->Meet<Bits>(size, bytes, total)) return false;
    if (ones->block == b && !ones->Meet<Bits>(size, bytes, total)) return false;
    total += in_block;
    return true;
  };
  const uint32_t full_blocks = num_units / kUnitsPerBlock;
  uint32_t b = 0;
  for (; b < full_blocks && b < num_blocks; ++b) {
    if (!block(b, unit_bytes + uint64_t{b} * kUnitsPerBlock * 4)) return kRanksDisagree;
  }
  if (b < num_blocks) {
    unsigned char tail[kBlockBits / 8] = {0};
    const uint64_t first_unit = uint64_t{b} * kUnitsPerBlock;
    std::memcpy(tail, unit_bytes + first_unit * 4, (num_units - first_unit) * 4);
    if (!block(b, tail)) return kRanksDisagree;
  }
  return total;
}

// Words of run starts the shape pass holds at a time: 32,768 child ids.
constexpr uint32_t kStartWindowWords = 512;

template <typename Bits>
bool ScanShape(const BitVector& louds, RunStartsSink* sink,
               UninitVector<uint32_t>* select0_hints) {
  // With n ones and n + 1 zeros, the string is "1 0" and then each node's
  // children in turn, a run of ones ended by a zero, exactly when every
  // proper prefix holds at least as many ones as zeros: a node's children
  // then come after it in the level order, and no run reaches the end.
  // That is checked a word at a time, bit by bit only where the count is
  // within a word of zero.
  const uint32_t size = louds.size();
  const uint32_t num_words = (size + 63) / 64;
  uint32_t ones = 0;          // the child id of the word's first one
  uint64_t previous_top = 1;  // the bit before the word; none before bit 0
  uint32_t next_hint = 0;     // index of the next clear bit to hint
  // The run starts of the children from 64 * base on. A word's starts go
  // to the words of ones / 64 and the next, and ones only grows, so the
  // words before that one are final. The word of ones / 64 is gathered in
  // gathered and stored whole after every shape word (the last store to a
  // window word is its final value), so the window needs no clearing.
  uint64_t window[kStartWindowWords];
  uint64_t gathered = 0;
  uint32_t base = 0;
  uint32_t* hints = nullptr;
  const uint32_t num_hints = louds.select0_hint_count();
  if (select0_hints != nullptr) {
    // Clear bits past the end (fewer than 64, in the last word) are hinted
    // too, into one spare entry at most, which is then let go.
    select0_hints->resize(num_hints + 1);
    hints = select0_hints->data();
  }
  const uint32_t whole_words = louds.num_whole_words64();
  // One word's checks, run starts and hint; false when a prefix holds more
  // zeros than ones.
  auto step = [&](uint32_t k, uint64_t word) __attribute__((always_inline)) {
    // Ones minus zeros before the word.
    const int64_t balance = 2 * int64_t{ones} - int64_t{k} * 64;
    if (balance < 64) {
      // Only prefixes shorter than the string count: later bits read as ones.
      const uint64_t last = size - 1 - uint64_t{k} * 64;  // bits of the word that count
      const uint64_t checked = last >= 64 ? word : word | (~uint64_t{0} << last);
      int64_t running = balance;
      for (int byte = 0; byte < 8; ++byte) {
        const uint32_t b = static_cast<uint32_t>(checked >> (8 * byte)) & 0xFFu;
        if (running + kShapeBytes.lowest[b] < 0) return false;
        running += kShapeBytes.net[b];
      }
    }
    uint32_t word_ones;
    const uint64_t word_starts = Bits::RunStarts(word, previous_top, &word_ones);
    // Clear bits past the end only mark child n, which has no label.
    const uint32_t shift = ones % 64;
    gathered |= word_starts << shift;
    window[ones / 64 - base] = gathered;
    // Once the word of ones / 64 is full, what is left over starts the next.
    const uint64_t left_over = (word_starts >> 1) >> (63 - shift);
    gathered = shift + word_ones >= 64 ? left_over : gathered;
    if (hints != nullptr) {
      const uint32_t zeros = k * 64 - ones;  // clear bits before the word
      const uint32_t end = zeros + 64 - word_ones;
      for (; next_hint < end; next_hint += 64) {
        hints[next_hint / 64] = k * 64 + Bits::SelectClear(word, next_hint - zeros);
      }
    }
    ones += word_ones;
    previous_top = word >> 63;
    return true;
  };
  // A chunk of words at a time, with no call inside, then the run starts
  // made final go to the sink. ones / 64 grows by at most one a word and a
  // word's starts reach one word past it, so a chunk's fit in the window.
  uint32_t k = 0;
  for (;;) {
    const uint32_t chunk_end = std::min(num_words, k + kStartWindowWords - 2);
    for (const uint32_t whole_end = std::min(chunk_end, whole_words); k < whole_end; ++k) {
      if (!step(k, louds.WholeWord64(k))) return false;
    }
    for (; k < chunk_end; ++k) {
      if (!step(k, louds.Word64(k))) return false;
    }
    if (k == num_words) break;
    // Only words up to that of ones hold starts (the words past it would
    // hold children from ones on); those before it are final, it moves to the
    // front.
    const uint32_t at = ones / 64 - base;
    if (!sink->Take(base * 64, (base + at) * 64, window)) return false;
    base += at;
  }
  if (select0_hints != nullptr) select0_hints->resize(num_hints);
  // The word of ones / 64, when whole, was stored before it filled.
  window[ones / 64 - base] = gathered;
  return sink->Take(base * 64, louds.num_1s(), window);
}

}  // namespace

void BitVector::Clear() { *this = BitVector(); }

template <bool kSet>
uint32_t BitVector::Select(uint32_t i) const {
  // Counts of the selected kind before block b, and in the first 64 * k bits
  // of a block; the words of the selected kind.
  auto before = [this](uint32_t b) -> uint64_t {
    const uint64_t ones = ranks_[b].abs;
    return kSet ? ones : uint64_t{b} * kBlockBits - ones;
  };
  auto relative = [](const RankRecord& r, uint32_t k) -> uint32_t {
    const uint32_t ones = internal::RelativeRank(r, k);
    return kSet ? ones : 64 * k - ones;
  };
  auto unit = [this](uint32_t u) -> uint32_t { return kSet ? units_[u] : ~units_[u]; };

  const Vector<uint32_t>& samples = kSet ? select1s_ : select0s_;
  const uint32_t sample = i / kSamplesEvery;
  const uint32_t sampled = samples[sample];
  if (i % kSamplesEvery == 0) return sampled;

  // The answer lies between this sample and the next, so in blocks
  // [begin, end); before(begin) <= i < before(end).
  uint32_t begin = sampled / kBlockBits;
  uint32_t end = static_cast<uint32_t>(CeilDiv(samples[sample + 1], kBlockBits));
  while (begin + 1 < end) {
    const uint32_t middle = begin + (end - begin) / 2;
    if (before(middle) <= i) {
      begin = middle;
    } else {
      end = middle;
    }
  }
  const RankRecord record = ranks_[begin];
  i -= static_cast<uint32_t>(kSet ? record.abs : uint64_t{begin} * kBlockBits - record.abs);
  // The last 64-bit sub-block k whose count before it is at most i; the
  // counts grow with k, so three comparisons find it.
  uint32_t k;
  if (relative(record, 4) <= i) {
    if (relative(record, 6) <= i) {
      k = relative(record, 7) <= i ? 7 : 6;
    } else {
      k = relative(record, 5) <= i ? 5 : 4;
    }
  } else if (relative(record, 2) <= i) {
    k = relative(record, 3) <= i ? 3 : 2;
  } else {
    k = relative(record, 1) <= i ? 1 : 0;
  }
  i -= relative(record, k);
  // The sub-block's two units; a missing last one reads as no bits of the
  // selected kind, which the answer never needs.
  const uint32_t u = begin * kUnitsPerBlock + 2 * k;
  const uint64_t high = u + 1 < units_.size() ? unit(u + 1) : 0;
  return u * 32 + internal::SelectInWord64(uint64_t{unit(u)} | high << 32, i);
}

void BitVector::KeepSelect0Hints(UninitVector<uint32_t> hints, bool fast_bit_ops) {
  zero_hints_ = std::move(hints);
  num_zero_hints_ = static_cast<uint32_t>(zero_hints_.size());
  fast_select0_ = fast_bit_ops;
}

bool BitVector::AdoptSelect0Hints(UninitVector<uint32_t> hints, bool fast_bit_ops) {
  KeepSelect0Hints({}, false);
  // Positions of clear bits, rising, one per 64 of them: Select0 then reads
  // within the units whatever the list came from.
  if (hints.size() != select0_hint_count()) return false;
  uint32_t previous = 0;
  for (size_t j = 0; j < hints.size(); ++j) {
    const uint32_t position = hints[j];
    if (position >= size_ || Get(position) || (j > 0 && position <= previous)) return false;
    previous = position;
  }
  KeepSelect0Hints(std::move(hints), fast_bit_ops);
  return true;
}
bool BitVector::ScanShapeAndHint(RunStartsSink* starts) {
  KeepSelect0Hints({}, false);
  UninitVector<uint32_t> hints;
  if (!ScanLoudsShape(*this, starts, &hints)) return false;
  KeepSelect0Hints(std::move(hints), internal::HasFastBitOps());
  return true;
}
template uint32_t BitVector::Select<false>(uint32_t i) const;
uint32_t BitVector::Select1(uint32_t i) const { return Select<true>(i); }

namespace internal {

bool HasFastBitOps() {
#ifdef MQ_FAST_BIT_OPS
  // Bit extract and deposit are microcoded, and slow, on AMD processors
  // before family 19h.
  static const bool fast = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                           !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
  return fast;
#else
  return false;
#endif
}

bool HasWideLanes() {
#ifdef MQ_WIDE_LANES
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

bool ScanLoudsShapeWith(bool fast_bit_ops, const BitVector& louds, RunStartsSink* starts,
                        UninitVector<uint32_t>* select0_hints) {
  return WithBits(fast_bit_ops, [&](auto bits) {
    return ScanShape<decltype(bits)>(louds, starts, select0_hints);
  });
}

}  // namespace internal

bool ScanLoudsShape(const BitVector& louds, RunStartsSink* starts,
                    UninitVector<uint32_t>* select0_hints) {
  return internal::ScanLoudsShapeWith(internal::HasFastBitOps(), louds, starts, select0_hints);
}

bool BitVector::IsConsistent() const {
  const uint32_t num_units = units_.size();
  if (uint64_t{num_units} * 32 < size_) return false;
  // Bits past the end are zero.
  for (uint32_t u = size_ / 32; u < num_units; ++u) {
    const uint64_t first_bit = uint64_t{u} * 32;
    const uint32_t tail = first_bit >= size_ ? 0xFFFFFFFFu : ~((1u << (size_ % 32)) - 1u);
    if (units_[u] & tail) return false;
  }

  const uint64_t num_blocks = CeilDiv(size_, kBlockBits);
  if (ranks_.size() != num_blocks + 1 && !(size_ == 0 && ranks_.empty())) return false;
  // A sample for every 512 bits of its kind and one past them, the size.
  uint32_t to_meet[2];
  const Vector<uint32_t>* samples[2] = {&select0s_, &select1s_};
  for (int set = 0; set < 2; ++set) {
    const Vector<uint32_t>& kind = *samples[set];
    to_meet[set] = 0;
    if (kind.empty()) continue;
    const uint64_t num_samples = CeilDiv(set ? num_1s_ : num_0s(), kSamplesEvery) + 1;
    if (kind.size() != num_samples || kind[kind.size() - 1] != size_) return false;
    to_meet[set] = kind.size() - 1;
  }
  SampleWalk zeros(select0s_, to_meet[0], false);
  SampleWalk ones(select1s_, to_meet[1], true);
  const uint64_t total = WithBits(internal::HasFastBitOps(), [&](auto bits) {
    return CountAgainstRanks<decltype(bits)>(units_.bytes(), num_units, size_, ranks_, num_blocks,
                                             &zeros, &ones);
  });
  if (total != num_1s_) return false;
  if (!ranks_.empty() && ranks_[ranks_.size() - 1].abs != num_1s_) return false;
  return zeros.met == zeros.to_meet && ones.met == ones.to_meet;
}

void Mapper::Open(const void* address, uint64_t size) {
  data_ = static_cast<const unsigned char*>(address);
  size_ = size;
  position_ = 0;
}

bool Mapper::Skip(uint64_t count) {
  if (data_ == nullptr || count > size_ - position_) return false;
  position_ += count;
  return true;
}

bool Mapper::Copy(void* out, uint64_t count) {
  if (data_ == nullptr || count > size_ - position_) return false;
  std::memcpy(out, data_ + position_, count);
  position_ += count;
  return true;
}

bool Mapper::Take(uint64_t count, ByteBlock* out) {
  if (data_ == nullptr || count > size_ - position_) return false;
  out->Borrow(data_ + position_, count);
  position_ += count;
  return true;
}

bool Reader::Open(const std::string& path) {
  Close();
  position_ = 0;
  // Without blocking, and only a regular file: a FIFO would wait for a
  // writer forever, a directory or device is no model.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "Error opening file " << path;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG(ERROR) << "Error opening file " << path << ": not a regular file";
    close(fd);
    return false;
  }
  file_ = fdopen(fd, "rb");
  if (file_ == nullptr) {
    LOG(ERROR) << "Error opening file " << path;
    close(fd);
    return false;
  }
  return true;
}

void Reader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool Reader::Skip(uint64_t count) {
  unsigned char scratch[64];
  while (count > 0) {
    const uint64_t chunk = std::min<uint64_t>(count, sizeof(scratch));
    if (!Copy(scratch, chunk)) return false;
    count -= chunk;
  }
  return true;
}

bool Reader::Copy(void* out, uint64_t count) {
  if (file_ == nullptr || std::fread(out, 1, count, file_) != count) return false;
  position_ += count;
  return true;
}

bool Reader::Take(uint64_t count, ByteBlock* out) {
  // Grow with the bytes actually read, so a damaged count fails at the end
  // of the file instead of allocating what the count claims.
  constexpr uint64_t kChunk = uint64_t{1} << 20;
  std::vector<unsigned char> bytes;
  while (bytes.size() < count) {
    const uint64_t done = bytes.size();
    const uint64_t chunk = std::min(count - done, kChunk);
    bytes.resize(done + chunk);
    if (!Copy(bytes.data() + done, chunk)) return false;
  }
  out->Adopt(std::move(bytes));
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard
