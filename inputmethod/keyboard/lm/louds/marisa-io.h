// The one door through which the LOUDS code reaches bit vectors with rank
// and select, vectors, the mapper and the reader, in the serialised forms of
// the static model file: little-endian, 32-bit bit-vector units, 12-byte rank
// records and optional select samples, every piece padded to 8 bytes.
//
// A piece is either mapped (it points into a region the caller keeps mapped)
// or read (it owns a copy taken from a file). Mapped bytes are read through
// memcpy, so a region may start at any address, and nothing is ever read
// past the end of a region or trusted beyond the bytes actually present.
// Consuming a bit vector checks its counts, rank records and select samples
// against its units, so rank and select never leave their tables.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_MARISA_IO_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_MARISA_IO_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/memory/default_init_allocator.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "model files are little-endian and read in place");

namespace keyboard {
namespace lm {
namespace louds {

// Bytes that either point into a caller's mapping or are owned.
class ByteBlock {
 public:
  ByteBlock() = default;
  ByteBlock(ByteBlock&& other) noexcept { *this = std::move(other); }
  ByteBlock& operator=(ByteBlock&& other) noexcept;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  const unsigned char* data() const { return data_; }
  uint64_t size() const { return size_; }

  void Borrow(const unsigned char* data, uint64_t size);
  void Adopt(std::vector<unsigned char> bytes);
  void Clear();

 private:
  std::vector<unsigned char> owned_;
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
};

// An array of trivially copyable elements; element reads never assume the
// bytes are aligned.
template <typename T>
class Vector {
  static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");

 public:
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const unsigned char* bytes() const { return bytes_.data(); }
  T operator[](uint32_t i) const {
    T value;
    std::memcpy(&value, bytes_.data() + static_cast<uint64_t>(i) * sizeof(T), sizeof(T));
    return value;
  }

  void Assign(ByteBlock bytes) {
    size_ = static_cast<uint32_t>(bytes.size() / sizeof(T));
    bytes_ = std::move(bytes);
  }
  void Clear() {
    bytes_.Clear();
    size_ = 0;
  }

 private:
  ByteBlock bytes_;
  uint32_t size_ = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_WIDE_LANES 1
#endif

namespace internal {
// Whether the processor has fast bit extract, deposit and count instructions.
bool HasFastBitOps();
// Whether the processor has 32-byte vector lanes (AVX2), for functions
// built for them alone; the rest of the build keeps to the baseline.
bool HasWideLanes();
}  // namespace internal

// Counts for one block of 512 bits: abs is the number of set bits before the
// block; lo and hi pack the set bits among the block's first 64, 128, ... 448
// bits (7, 8, 8 and 9 bits in lo; 9, 9 and 9 bits in hi).
struct RankRecord {
  uint32_t abs;
  uint32_t lo;
  uint32_t hi;
};
static_assert(sizeof(RankRecord) == 12, "rank records are 12 bytes in the file");

class RunStartsSink;

// A bit vector with rank and select. Rank1 takes 0 <= i <= size(); Get takes
// i < size(); Select0 and Select1 take an index below the number of clear or
// set bits and need the matching samples (has_select0, has_select1), which
// loaders demand wherever the LOUDS code asks for that select.
class BitVector {
 public:
  uint32_t size() const { return size_; }
  uint32_t num_1s() const { return num_1s_; }
  uint32_t num_0s() const { return size_ - num_1s_; }
  bool has_select0() const { return !select0s_.empty(); }
  bool has_select1() const { return !select1s_.empty(); }

  bool Get(uint32_t i) const { return (units_[i / 32] >> (i % 32)) & 1u; }
  // The first clear or set bit at or after i (i < size()), or size() when
  // none; never reads past the units.
  uint32_t NextClear(uint32_t i) const { return Next<false>(i); }
  uint32_t NextSet(uint32_t i) const { return Next<true>(i); }
  // The first clear bit at or after i (i < size()) when it lies in i's
  // 64-bit word or the next three (bits past the end read as clear); false
  // when those bits are all set.
  bool FindClearNear(uint32_t i, uint32_t* position) const {
    uint32_t k = i / 64;
    uint64_t word = ~Word64(k) & (~uint64_t{0} << (i % 64));
    for (uint32_t last = k + 3; word == 0; word = ~Word64(k)) {
      if (k == last || k + 1 >= num_words64()) return false;
      ++k;
    }
    *position = k * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
    return true;
  }
  // Bits [64 * k, 64 * k + 64), k < num_words64(); bits past the end are 0.
  uint64_t Word64(uint32_t k) const {
    const uint32_t u = 2 * k;
    return u + 1 < units_.size() ? WholeWord64(k) : units_[u];
  }
  uint32_t num_words64() const { return (units_.size() + 1) / 2; }
  // Word64(k) for k < num_whole_words64(), whose two units both exist: one
  // read, little-endian, with no test, for passes over every word.
  uint64_t WholeWord64(uint32_t k) const {
    uint64_t word;
    std::memcpy(&word, units_.bytes() + uint64_t{k} * sizeof(word), sizeof(word));
    return word;
  }
  uint32_t num_whole_words64() const { return size_ / 64; }
  // Bits [8 * k, 8 * k + 8), k < (size() + 7) / 8.
  unsigned char Byte(uint32_t k) const { return units_.bytes()[k]; }
  uint32_t Rank1(uint32_t i) const;
  // Get(i) and, when set, Rank1(i) into *rank, reading i's unit once.
  bool GetAndRank1(uint32_t i, uint32_t* rank) const;
  // Always inline: each step of a walk that misses the child tables takes one.
  __attribute__((always_inline)) inline uint32_t Select0(uint32_t i) const;
  // Select0(i), and into *next the clear bit after it, Select0(i + 1) for
  // i + 1 below num_0s(), when the scan finds that in the same 64-bit word;
  // else 0, which no clear bit after another can be. A walk's step then has
  // its children's end too.
  __attribute__((always_inline)) inline uint32_t Select0AndNext(uint32_t i, uint32_t* next) const;
  uint32_t Select1(uint32_t i) const;

  void Clear();

  // Takes the positions of the clear bits 0, 64, 128, ..., gathered by the
  // caller's own pass over the bits, so that Select0 becomes a short scan
  // from the nearest one: 1/16 byte per clear bit. A list that is not rising
  // clear bits of the right count is refused and none is kept. The scan uses
  // the fast word instructions when fast_bit_ops is true.
  bool AdoptSelect0Hints(UninitVector<uint32_t> hints,
                         bool fast_bit_ops = internal::HasFastBitOps());
  uint64_t select0_hint_bytes() const { return zero_hints_.size() * sizeof(uint32_t); }
  // The hints a list for these bits holds, one per 64 clear bits: known from
  // the counts alone, before any pass.
  uint32_t select0_hint_count() const {
    return static_cast<uint32_t>((uint64_t{num_0s()} + 63) / 64);
  }
  // ScanLoudsShape over these bits; when they hold, the select hints its
  // pass gathered are kept as AdoptSelect0Hints would keep them. They come
  // from the bits themselves, so they need no check of their own.
  bool ScanShapeAndHint(RunStartsSink* starts);

  // Takes one serialised bit vector from a Mapper or a Reader; on failure
  // (short region or file, counts or tables that disagree with the units)
  // nothing is changed. Without check, the counts and tables are taken as
  // they are, and nothing but size() and IsConsistent() may be asked until
  // IsConsistent() holds.
  template <typename Source>
  bool Consume(Source* source, bool check = true);
  // Whether the counts and tables agree with the units.
  bool IsConsistent() const;
  // Whether the units hold size() bits, which is all that Get and the
  // Next scans need of a vector not yet found consistent.
  bool CoversSize() const { return uint64_t{units_.size()} * 32 >= size_; }

 private:
  // Rank1(i) for i < size(), given i's unit.
  uint32_t RankInUnit(uint32_t i, uint32_t unit) const;
  // The one place the hints change, with their count and scan beside them.
  void KeepSelect0Hints(UninitVector<uint32_t> hints, bool fast_bit_ops);
  template <bool kSet>
  uint32_t Next(uint32_t i) const {
    const uint32_t last = (size_ - 1) / 32;
    uint32_t u = i / 32;
    uint32_t word = (kSet ? units_[u] : ~units_[u]) & (~0u << (i % 32));
    while (word == 0 && u < last) {
      ++u;
      word = kSet ? units_[u] : ~units_[u];
    }
    if (word == 0) return size_;
    const uint32_t position = u * 32 + static_cast<uint32_t>(__builtin_ctz(word));
    return position < size_ ? position : size_;
  }
  // Select over set bits (kSet) or clear bits, from the samples and ranks.
  template <bool kSet>
  uint32_t Select(uint32_t i) const;
  // Select0 by a short scan from the hint, with the fast word instructions
  // (kFast) or portable ones; by Select where the hints do not reach.
  // With next, Select0AndNext.
  template <bool kFast>
  __attribute__((always_inline)) uint32_t HintedSelect0(uint32_t i, uint32_t* next) const;
  // Where a long run of set bits follows the hinted clear bit: a scan back
  // from the next hint, else Select. Out of line, as it is rarely needed.
  template <bool kFast>
  __attribute__((noinline)) uint32_t Select0PastRun(uint32_t i) const;

  Vector<uint32_t> units_;
  uint32_t size_ = 0;
  uint32_t num_1s_ = 0;
  Vector<RankRecord> ranks_;
  Vector<uint32_t> select0s_;
  Vector<uint32_t> select1s_;
  // Position of the clear bits 0, 64, 128, ... (AdoptSelect0Hints).
  UninitVector<uint32_t> zero_hints_;
  // Their count, so that a select compares with one load.
  uint32_t num_zero_hints_ = 0;
  // Whether Select0 scans with the fast word instructions.
  bool fast_select0_ = false;
};

// Reads pieces from a region of memory the caller keeps mapped.
class Mapper {
 public:
  void Open(const void* address, uint64_t size);
  bool is_open() const { return data_ != nullptr; }

  // Each fails, consuming nothing, when the region holds fewer bytes.
  bool Skip(uint64_t count);
  bool Copy(void* out, uint64_t count);
  bool Take(uint64_t count, ByteBlock* out);

  // Bytes consumed so far.
  uint64_t position() const { return position_; }

 private:
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// Reads pieces from a file, copying them. Short reads fail; a damaged count
// cannot make it allocate much more than the file actually holds.
class Reader {
 public:
  Reader() = default;
  ~Reader() { Close(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Logs "Error opening file <path>" when the file cannot be opened.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  void Close();

  bool Skip(uint64_t count);
  bool Copy(void* out, uint64_t count);
  bool Take(uint64_t count, ByteBlock* out);

  // Bytes consumed since the file was opened.
  uint64_t position() const { return position_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t position_ = 0;
};

// A little-endian scalar.
template <typename Source, typename T>
bool ConsumeScalar(Source* source, T* out) {
  static_assert(std::is_trivially_copyable<T>::value, "scalars are copied as bytes");
  return source->Copy(out, sizeof(T));
}

// A serialised vector: a 64-bit byte count N (a multiple of the element size
// and below 2^32), N bytes, then padding to a multiple of 8.
template <typename Source, typename T>
bool ConsumeVectorBytes(Source* source, uint64_t byte_count, Vector<T>* out);

template <typename Source, typename T>
bool ConsumeVector(Source* source, Vector<T>* out) {
  uint64_t byte_count = 0;
  return ConsumeScalar(source, &byte_count) && ConsumeVectorBytes(source, byte_count, out);
}

// The rest of a serialised vector once its byte count is read.
template <typename Source, typename T>
bool ConsumeVectorBytes(Source* source, uint64_t byte_count, Vector<T>* out) {
  if (byte_count % sizeof(T) != 0 || byte_count >= (uint64_t{1} << 32)) return false;
  ByteBlock bytes;
  if (!source->Take(byte_count, &bytes)) return false;
  if (!source->Skip((8 - byte_count % 8) % 8)) return false;
  out->Assign(std::move(bytes));
  return true;
}

template <typename Source>
bool BitVector::Consume(Source* source, bool check) {
  BitVector bv;
  if (!ConsumeVector(source, &bv.units_) || !ConsumeScalar(source, &bv.size_) ||
      !ConsumeScalar(source, &bv.num_1s_) || !ConsumeVector(source, &bv.ranks_) ||
      !ConsumeVector(source, &bv.select0s_) || !ConsumeVector(source, &bv.select1s_) ||
      (check && !bv.IsConsistent())) {
    return false;
  }
  *this = std::move(bv);
  return true;
}

// Takes the children that start a run from the shape pass, a window of
// child ids at a time as they become final.
class RunStartsSink {
 public:
  // Bit c % 64 of words[(c - begin) / 64] is set for each child c in
  // [begin, end) that starts a run; begin is a multiple of 64. False stops
  // the pass, which then fails.
  virtual bool Take(uint32_t begin, uint32_t end, const uint64_t* words) = 0;

 protected:
  ~RunStartsSink() = default;
};

// One pass over the words of a LOUDS shape, a bit vector of n ones and
// n + 1 zeros: false when some proper prefix holds more zeros than ones (a
// child before its parent, or a run past the end), or when the sink refuses.
// The sink is given every child c < n, the c-th set bit, that follows a
// clear bit, in windows of a few thousand ids kept on the stack, so that no
// table of n bits is needed; select0_hints, when given, gets the positions
// of the clear bits 0, 64, 128, ...
bool ScanLoudsShape(const BitVector& louds, RunStartsSink* starts,
                    UninitVector<uint32_t>* select0_hints);

// The boundary's operations.
inline void NewBitVector(std::unique_ptr<BitVector>* out) { out->reset(new BitVector); }
inline uint32_t BitVectorRank1(const BitVector& bv, uint32_t i) { return bv.Rank1(i); }
inline uint32_t BitVectorSelect1(const BitVector& bv, uint32_t i) { return bv.Select1(i); }
__attribute__((always_inline)) inline uint32_t BitVectorSelect0(const BitVector& bv, uint32_t i) {
  return bv.Select0(i);
}
inline bool BitVectorGet(const BitVector& bv, uint32_t i) { return bv.Get(i); }
inline uint32_t BitVectorSize(const BitVector& bv) { return bv.size(); }
inline void DeleteBitVector(BitVector* bv) { bv->Clear(); }
inline bool MapBitVector(BitVector* bv, Mapper* mapper) { return bv->Consume(mapper); }
inline bool ReadBitVector(BitVector* bv, Reader* reader) { return bv->Consume(reader); }
inline void NewMapper(std::unique_ptr<Mapper>* out) { out->reset(new Mapper); }
inline void OpenMapper(Mapper* mapper, const void* address, uint64_t size) {
  mapper->Open(address, size);
}
inline void NewReader(std::unique_ptr<Reader>* out) { out->reset(new Reader); }
inline bool OpenReader(Reader* reader, const std::string& path) { return reader->Open(path); }
template <typename T>
bool MapVector(Vector<T>* vector, Mapper* mapper) {
  return ConsumeVector(mapper, vector);
}
template <typename T>
bool ReadVector(Vector<T>* vector, Reader* reader) {
  return ConsumeVector(reader, vector);
}

// Inline hot paths.

namespace internal {

// Portable population count: the build targets the baseline instruction set.
inline uint32_t PopCount(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}

// Byte k of the result: the set bits in bytes 0 to k of the word.
inline uint64_t RunningByteCounts(uint64_t word) {
  uint64_t counts = word - ((word >> 1) & 0x5555555555555555u);
  counts = (counts & 0x3333333333333333u) + ((counts >> 2) & 0x3333333333333333u);
  counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return counts * 0x0101010101010101u;
}

inline uint32_t PopCount64(uint64_t x) { return static_cast<uint32_t>(RunningByteCounts(x) >> 56); }

// Set bits among the first 64 * k bits of the record's block, k in 0..7.
inline uint32_t RelativeRank(const RankRecord& r, uint32_t k) {
  static constexpr unsigned char kShift[8] = {0, 0, 7, 15, 23, 0, 9, 18};
  static constexpr uint32_t kMask[8] = {0, 0x7F, 0xFF, 0xFF, 0x1FF, 0x1FF, 0x1FF, 0x1FF};
  return ((k <= 4 ? r.lo : r.hi) >> kShift[k]) & kMask[k];
}

// kSelectInByte.at[b][i]: position of the set bit with index i in byte b.
struct SelectInByteTable {
  constexpr SelectInByteTable() : at() {
    for (int b = 0; b < 256; ++b) {
      int found = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (b & (1 << bit)) at[b][found++] = static_cast<unsigned char>(bit);
      }
    }
  }
  unsigned char at[256][8];
};
inline constexpr SelectInByteTable kSelectInByte;

// Position of the set bit with index i (from 0) in a word that has more:
// the running byte counts give its byte (the bytes whose count so far is at
// most i come before it), a table the bit within the byte.
// running is RunningByteCounts(word), when the caller has it already.
inline uint32_t SelectInWord64(uint64_t word, uint64_t running, uint32_t i) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  // High bit of byte k set when running byte k <= i (both below 128).
  const uint64_t at_most = ((i * kOnes) | kHighs) - running;
  const uint32_t shift = static_cast<uint32_t>(((((at_most & kHighs) >> 7) * kOnes) >> 56) * 8);
  const uint32_t before = static_cast<uint32_t>(((running << 8) >> shift) & 0xFFu);
  return shift + kSelectInByte.at[(word >> shift) & 0xFFu][i - before];
}
inline uint32_t SelectInWord64(uint64_t word, uint32_t i) {
  return SelectInWord64(word, RunningByteCounts(word), i);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_FAST_BIT_OPS 1
// The count and bit deposit instructions, written out so that the rest of
// the build keeps to the baseline instruction set: only for a processor
// that has fast ones (HasFastBitOps).
inline uint32_t FastPopCount64(uint64_t word) {
  uint64_t count;
  asm("popcntq %1, %0" : "=r"(count) : "rm"(word));
  return static_cast<uint32_t>(count);
}
inline uint32_t FastSelectInWord64(uint64_t word, uint32_t i) {
  uint64_t placed;
  asm("pdepq %2, %1, %0" : "=r"(placed) : "r"(uint64_t{1} << i), "rm"(word));
  return static_cast<uint32_t>(__builtin_ctzll(placed));
}
#endif

// A word's set bits, counted once, and the one of a given rank: with the
// fast instructions (true) or portably, from byte counts that serve both.
template <bool kFast>
struct WordBits {
  explicit WordBits(uint64_t w) : word(w), running(RunningByteCounts(w)) {}
  uint32_t count() const { return static_cast<uint32_t>(running >> 56); }
  uint32_t Select(uint32_t rank) const { return SelectInWord64(word, running, rank); }
  uint64_t word;
  uint64_t running;
};
#ifdef MQ_FAST_BIT_OPS
template <>
struct WordBits<true> {
  explicit WordBits(uint64_t w) : word(w) {}
  uint32_t count() const { return FastPopCount64(word); }
  uint32_t Select(uint32_t rank) const { return FastSelectInWord64(word, rank); }
  uint64_t word;
};
#endif

// For each byte of shape bits (bit 0 first): bit k set when one of its clear
// bits has exactly k of its set bits before it (k <= 7 when it has any).
struct ClearSlotTable {
  constexpr ClearSlotTable() : at() {
    for (int b = 0; b < 256; ++b) {
      int ones = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((b >> bit) & 1) {
          ++ones;
        } else {
          at[b] = static_cast<unsigned char>(at[b] | 1 << ones);
        }
      }
    }
  }
  unsigned char at[256];
};
inline constexpr ClearSlotTable kClearSlots;

// The set bits of a shape word and, as bit k, whether a clear bit of the
// word has exactly k of its set bits before it: set bit k of the word is
// then the first of a run when k is below the count, and the word's clear
// bits after its last set bit mark the next word's first set bit.
inline uint64_t RunStartsOfWord(uint64_t word, uint32_t* ones) {
  const uint64_t running = RunningByteCounts(word);  // byte i: set bits in bytes 0..i
  *ones = static_cast<uint32_t>(running >> 56);
  const uint64_t before = running << 8;  // byte i: set bits in bytes before i
  auto slots = [word, before](int i) {
    return uint64_t{kClearSlots.at[(word >> i) & 0xFFu]} << ((before >> i) & 0xFFu);
  };
  return slots(0) | slots(8) | slots(16) | slots(24) | slots(32) | slots(40) | slots(48) |
         slots(56);
}

// ScanLoudsShape in portable code, or with the bit extract and deposit
// instructions, which only a processor that has fast ones may be given
// (HasFastBitOps).
bool ScanLoudsShapeWith(bool fast_bit_ops, const BitVector& louds, RunStartsSink* starts,
                        UninitVector<uint32_t>* select0_hints);

}  // namespace internal

inline uint32_t BitVector::Select0(uint32_t i) const {
#ifdef MQ_FAST_BIT_OPS
  if (fast_select0_) return HintedSelect0<true>(i, nullptr);
#endif
  return HintedSelect0<false>(i, nullptr);
}

inline uint32_t BitVector::Select0AndNext(uint32_t i, uint32_t* next) const {
#ifdef MQ_FAST_BIT_OPS
  if (fast_select0_) return HintedSelect0<true>(i, next);
#endif
  return HintedSelect0<false>(i, next);
}

template <bool kFast>
inline uint32_t BitVector::HintedSelect0(uint32_t i, uint32_t* next) const {
  using Bits = internal::WordBits<kFast>;
  if (next != nullptr) *next = 0;
  const uint32_t hint = i / 64;
  if (hint >= num_zero_hints_) return Select<false>(i);
  // Clear bit i is clear bit i % 64 counting from the hinted one: looked
  // for in the next few 64-bit words.
  const uint32_t position = zero_hints_[hint];
  const uint32_t num_words = num_words64();
  uint32_t rank = i % 64;
  uint32_t k = position / 64;
  Bits bits(~Word64(k) & (~uint64_t{0} << (position % 64)));
  for (int step = 0;; ++step) {
    if (rank < bits.count()) {
      const uint32_t at = bits.Select(rank);
      if (next != nullptr) {
        const uint64_t after = bits.word & (~uint64_t{1} << at);
        if (after != 0) *next = k * 64 + static_cast<uint32_t>(__builtin_ctzll(after));
      }
      return k * 64 + at;
    }
    rank -= bits.count();
    if (step == 3 || ++k >= num_words) break;
    bits = Bits(~Word64(k));
  }
  return Select0PastRun<kFast>(i);
}

template <bool kFast>
uint32_t BitVector::Select0PastRun(uint32_t i) const {
  using Bits = internal::WordBits<kFast>;
  // Clear bit i is clear bit 64 - i % 64 counting back from the next hinted
  // one, in the few words before it unless a run lies there too.
  const uint32_t hint = i / 64;
  if (hint + 1 < num_zero_hints_) {
    const uint32_t next = zero_hints_[hint + 1];
    uint32_t back = 64 - i % 64;
    uint32_t k = next / 64;
    Bits bits(~Word64(k) & ((uint64_t{1} << (next % 64)) - 1));
    for (int step = 0; step < 4; ++step) {
      if (back <= bits.count()) return k * 64 + bits.Select(bits.count() - back);
      back -= bits.count();
      if (k == 0) break;
      bits = Bits(~Word64(--k));
    }
  }
  return Select<false>(i);
}

inline uint32_t BitVector::RankInUnit(uint32_t i, uint32_t unit) const {
  const RankRecord record = ranks_[i / 512];
  // The 64-bit sub-block of i, up to i; its high unit exists when i is in it.
  uint64_t word = i / 32 % 2 == 1 ? uint64_t{unit} << 32 | units_[i / 32 - 1] : unit;
  word &= (uint64_t{1} << (i % 64)) - 1;
  return record.abs + internal::RelativeRank(record, (i / 64) % 8) + internal::PopCount64(word);
}

inline uint32_t BitVector::Rank1(uint32_t i) const {
  if (i >= size_) return num_1s_;
  return RankInUnit(i, units_[i / 32]);
}

inline bool BitVector::GetAndRank1(uint32_t i, uint32_t* rank) const {
  const uint32_t unit = units_[i / 32];
  if (((unit >> (i % 32)) & 1u) == 0) return false;
  *rank = RankInUnit(i, unit);
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_MARISA_IO_H_
