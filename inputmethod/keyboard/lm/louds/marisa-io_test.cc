#include "inputmethod/keyboard/lm/louds/marisa-io.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/testing/louds-golden.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using model_writer::BitVectorImage;
using model_writer::MakeBitVector;
using model_writer::SelectTables;
using model_writer::SerializeBitVector;

std::string Bytes(const BitVectorImage& image) { return SerializeBitVector(image); }
// Returns the image rather than its bytes, so that a test can alter single fields before
// serialising. Turning a select table off yields a vector on which that select must not be called.
BitVectorImage Serialise(const std::vector<bool>& bits, bool select0 = true, bool select1 = true) {
  return MakeBitVector(bits, SelectTables{select0, select1});
}
// The array length is deduced as N, so zero bytes inside the golden data are kept; building the
// string from a bare pointer would stop at the first one.
template <size_t N>
std::string Golden(const unsigned char (&bytes)[N]) {
  return std::string(reinterpret_cast<const char*>(bytes), N);
}
void Put(std::string* out, const void* data, size_t n) {
  out->append(static_cast<const char*>(data), n);
}

// The fixed seed makes the pattern repeatable. A percentage of 100 sets every bit and 0 sets none,
// because the remainder lies in 0 to 99.
std::vector<bool> Pattern(uint32_t size, int percent, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<bool> bits(size);
  for (uint32_t i = 0; i < size; ++i) bits[i] = static_cast<int>(rng() % 100) < percent;
  return bits;
}

using testing_support::TempFile;

// Maps the bytes from an odd address, so no read may assume alignment.
bool MapAtOddAddress(const std::string& bytes, std::string* storage, BitVector* bv,
                     Mapper* mapper) {
  // The filler byte shifts the payload by one. The caller owns the storage because the mapped
  // vector keeps pointing into it after this returns.
  storage->assign(1, 'x');
  storage->append(bytes);
  mapper->Open(storage->data() + 1, bytes.size());
  return MapBitVector(bv, mapper);
}

void ExpectMatches(const std::vector<bool>& bits, const BitVector& bv) {
  ASSERT_EQ(BitVectorSize(bv), bits.size());
  uint32_t ones = 0, zeros = 0;
  // Where the clear bit before i lies, for the next it reports.
  uint32_t last_clear = 0;
  uint32_t next_of_last = 0;
  for (uint32_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) {
      // The next clear bit, when Select0AndNext gave one, is exactly this
      // (the last clear bit has none to give).
      if (zeros > 0 && next_of_last != 0) {
        ASSERT_EQ(next_of_last, i) << last_clear;
      }
      ASSERT_EQ(bv.Select0AndNext(zeros, &next_of_last), i) << zeros;
      last_clear = i;
    }
    ASSERT_EQ(BitVectorRank1(bv, i), ones) << i;
    ASSERT_EQ(BitVectorGet(bv, i), bits[i]) << i;
    uint32_t rank = ~0u;
    ASSERT_EQ(bv.GetAndRank1(i, &rank), bits[i]) << i;
    if (bits[i]) {
      ASSERT_EQ(rank, ones) << i;
      ASSERT_EQ(BitVectorSelect1(bv, ones), i) << ones;
      ++ones;
    } else {
      ASSERT_EQ(BitVectorSelect0(bv, zeros), i) << zeros;
      ++zeros;
    }
  }
  EXPECT_EQ(BitVectorRank1(bv, static_cast<uint32_t>(bits.size())), ones);
  // FindClearNear finds the next clear bit exactly when it lies in the 64-bit
  // word of its start or the next three; bits past the end read as clear.
  uint32_t next_clear = static_cast<uint32_t>(bits.size());
  for (uint32_t i = static_cast<uint32_t>(bits.size()); i-- > 0;) {
    if (!bits[i]) next_clear = i;
    const uint32_t reach = (i / 64 + 4) * 64;
    uint32_t position = ~0u;
    const bool found = bv.FindClearNear(i, &position);
    if (next_clear < bits.size() && next_clear < reach) {
      ASSERT_TRUE(found) << i;
      ASSERT_EQ(position, next_clear) << i;
    } else if (found) {
      ASSERT_GE(position, bits.size()) << i;
      ASSERT_LT(position, reach) << i;
    }
  }
}

TEST(BitVectorTest, RankSelectAndGetAgreeWithTheBitsMappedAndRead) {
  struct Case {
    uint32_t size;
    int percent_set;
  };
  // The sizes straddle the 32-bit unit (31, 32, 33) and the 512-bit rank block (511, 512, 513).
  // The very sparse and very dense patterns put long distances between neighbouring set or clear
  // bits, which select has to cross.
  const Case cases[] = {{1, 100},   {31, 50},   {32, 50},   {33, 50},  {511, 50},
                        {512, 100}, {513, 0},   {600, 50},  {1024, 3}, {5000, 50},
                        {5000, 97}, {20000, 1}, {20000, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " set " << c.percent_set);
    const std::vector<bool> bits = Pattern(c.size, c.percent_set, c.size);
    const std::string bytes = Bytes(Serialise(bits));

    std::string storage;
    std::unique_ptr<Mapper> mapper;
    NewMapper(&mapper);
    std::unique_ptr<BitVector> mapped;
    NewBitVector(&mapped);
    ASSERT_TRUE(MapAtOddAddress(bytes, &storage, mapped.get(), mapper.get()));
    ExpectMatches(bits, *mapped);
    // Skip fails when fewer bytes remain than asked for, so failing to skip a single byte proves
    // the region was used up.
    EXPECT_FALSE(mapper->Skip(1)) << "consumed exactly one bit vector";

    TempFile file(bytes);
    std::unique_ptr<Reader> reader;
    NewReader(&reader);
    ASSERT_TRUE(OpenReader(reader.get(), file.path()));
    BitVector read;
    ASSERT_TRUE(ReadBitVector(&read, reader.get()));
    ExpectMatches(bits, read);
  }
}

// Select0 from hints scans a few words past each and leaves the rest to the
// tables: with the portable word operations and, where the processor has
// them, the fast ones, over runs of set bits short and long.
TEST(BitVectorTest, HintedSelect0AgreesWithTheBits) {
  std::vector<std::vector<bool>> patterns = {Pattern(5000, 50, 1), Pattern(20000, 97, 2),
                                             Pattern(20000, 3, 3)};
  // Runs of set bits of every length around the scan's reach.
  std::vector<bool> runs;
  for (uint32_t run = 0; run < 700; run += 7) {
    runs.insert(runs.end(), run, true);
    runs.push_back(false);
  }
  patterns.push_back(runs);
  // A long run after every hinted clear bit, or somewhere among the clear
  // bits that follow it: the scans forward and back each find some.
  for (uint32_t at : {0u, 1u, 30u, 62u}) {
    std::vector<bool> bits;
    for (uint32_t zeros = 0; zeros < 64 * 40; ++zeros) {
      bits.push_back(false);
      if (zeros % 64 == at) bits.insert(bits.end(), 300 + zeros % 7, true);
      if (zeros % 3 == 0) bits.push_back(true);
    }
    patterns.push_back(bits);
  }
  std::vector<bool> builds = {false};
  if (internal::HasFastBitOps()) builds.push_back(true);
  for (const std::vector<bool>& bits : patterns) {
    const std::string bytes = Bytes(Serialise(bits));
    for (const bool fast : builds) {
      SCOPED_TRACE(testing::Message() << bits.size() << " bits, fast " << fast);
      Mapper mapper;
      mapper.Open(bytes.data(), bytes.size());
      BitVector bv;
      ASSERT_TRUE(MapBitVector(&bv, &mapper));
      UninitVector<uint32_t> hints;
      uint32_t zeros = 0;
      for (uint32_t i = 0; i < bits.size(); ++i) {
        if (!bits[i] && zeros++ % 64 == 0) hints.push_back(i);
      }
      ASSERT_TRUE(bv.AdoptSelect0Hints(hints, fast));
      ExpectMatches(bits, bv);
    }
  }
}

TEST(BitVectorTest, GoldenBitVectors) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<bool> bits;
  };
  std::vector<bool> bits600(600);
  // Every eighth bit is clear, giving 525 set and 75 clear bits.
  for (int i = 0; i < 600; ++i) bits600[i] = i % 8 != 7;
  const Case cases[] = {
      {"empty", Golden(golden::kEmptyBitVector), {}},
      {"root-only louds", Golden(golden::kRootOnlyLouds), {true, false, false}},
      {"600 bits", Golden(golden::kBitVector600), bits600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    Mapper mapper;
    BitVector bv;
    ASSERT_TRUE(MapAtOddAddress(c.bytes, &storage, &bv, &mapper));
    EXPECT_FALSE(mapper.Skip(1)) << "consumed exactly the golden bytes";
    ExpectMatches(c.bits, bv);
    DeleteBitVector(&bv);
    EXPECT_EQ(BitVectorSize(bv), 0u);
  }
}

TEST(BitVectorTest, AcceptsSpareZeroUnitsAndAbsentSelectTables) {
  const std::vector<bool> bits = Pattern(600, 50, 7);
  BitVectorImage s = Serialise(bits, /*select0=*/false, /*select1=*/true);
  // 600 bits fit in 19 units, so these lie wholly past the size. Zero units there are accepted;
  // the next test shows that a nonzero one is refused.
  s.units.push_back(0);
  s.units.push_back(0);
  std::string storage;
  Mapper mapper;
  BitVector bv;
  ASSERT_TRUE(MapAtOddAddress(Bytes(s), &storage, &bv, &mapper));
  EXPECT_FALSE(bv.has_select0());
  EXPECT_TRUE(bv.has_select1());
  // Rank1(599) leaves out bit 599 itself, hence the subtraction. ExpectMatches cannot be used
  // here, since it calls Select0 and this vector has no samples for it.
  EXPECT_EQ(BitVectorRank1(bv, 599), s.num_ones - bits[599]);
}

// One damage of a good bit vector's image.
struct Damage {
  const char* name;
  std::function<void(BitVectorImage*)> damage;
};

// Each damage of the good image is refused, leaving the target as it was.
void ExpectEachRefused(const BitVectorImage& good, const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    BitVectorImage s = good;
    c.damage(&s);
    std::string storage;
    Mapper mapper;
    BitVector bv;
    EXPECT_FALSE(MapAtOddAddress(Bytes(s), &storage, &bv, &mapper));
    EXPECT_EQ(BitVectorSize(bv), 0u) << "a refused bit vector leaves the target as it was";
  }
}

TEST(BitVectorTest, RefusesInconsistentBitVectors) {
  const std::vector<bool> bits = Pattern(1100, 50, 11);
  const BitVectorImage good = Serialise(bits);
  ExpectEachRefused(good, {
      {"units short of the size", [](BitVectorImage* s) { s->units.pop_back(); }},
      {"units not whole words", [](BitVectorImage* s) { s->units_tail = "ab"; }},
      {"set bit past the size", [](BitVectorImage* s) { s->units.back() |= 0x80000000u; }},
      {"nonzero spare unit", [](BitVectorImage* s) { s->units.push_back(1); }},
      {"wrong set-bit count", [](BitVectorImage* s) { ++s->num_ones; }},
      {"missing final rank record", [](BitVectorImage* s) { s->ranks.pop_back(); }},
      {"wrong block count", [](BitVectorImage* s) { s->ranks[1].abs += 1; }},
      {"wrong first sub-block count", [](BitVectorImage* s) { s->ranks[1].lo ^= 1; }},
      {"wrong last sub-block count", [](BitVectorImage* s) { s->ranks[2].hi ^= 1u << 18; }},
      {"wrong final total", [](BitVectorImage* s) { s->ranks.back().abs += 1; }},
      {"select-1 sample off its bit", [](BitVectorImage* s) { s->select1[1] += 1; }},
      {"select-0 sample count", [](BitVectorImage* s) { s->select0.pop_back(); }},
      {"select end not the size", [](BitVectorImage* s) { s->select1.back() -= 1; }},
      {"select sample past the end", [](BitVectorImage* s) { s->select0[0] = 5000; }},
  });
}

// The select samples are checked as the rank count passes their blocks:
// each damage of one is still refused, wherever it lies, down to a sample
// in the last, short block.
TEST(BitVectorTest, RefusesSelectSamplesThatDisagree) {
  for (int percent : {50, 5}) {
    SCOPED_TRACE(testing::Message() << percent << "% set");
    const std::vector<bool> bits = Pattern(6000, percent, 13);
    // The position of the bit of the kind with the given rank.
    auto nth = [&bits](bool set, uint32_t rank) {
      for (uint32_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == set && rank-- == 0) return i;
      }
      return static_cast<uint32_t>(bits.size());
    };
    const BitVectorImage good = Serialise(bits);
    ASSERT_GE(good.select0.size(), 4u);
    ASSERT_GE(good.select1.size(), 2u);
    {
      std::string storage;
      Mapper mapper;
      BitVector bv;
      ASSERT_TRUE(MapAtOddAddress(Bytes(good), &storage, &bv, &mapper));
    }
    const uint32_t last0 = static_cast<uint32_t>(good.select0.size()) - 2;
    ExpectEachRefused(good, {
        {"sample on the next bit of its kind",
         [&](BitVectorImage* s) { s->select0[1] = nth(false, 513); }},
        {"sample on the bit of its kind before",
         [&](BitVectorImage* s) { s->select0[2] = nth(false, 1023); }},
        {"first sample past the first bit of its kind",
         [&](BitVectorImage* s) { s->select1[0] = nth(true, 1); }},
        {"last sample on the next bit of its kind",
         [&](BitVectorImage* s) { s->select0[last0] = nth(false, last0 * 512 + 1); }},
        {"last sample at the size", [&](BitVectorImage* s) { s->select0[last0] = 6000; }},
        {"repeated sample", [](BitVectorImage* s) { s->select0[2] = s->select0[1]; }},
        {"samples swapped", [](BitVectorImage* s) { std::swap(s->select0[1], s->select0[2]); }},
        {"sample of the other kind's position",
         [&](BitVectorImage* s) { s->select0[1] = nth(true, 0); }},
    });
  }
}

TEST(BitVectorTest, RefusesEveryTruncationAndMalformedByteCounts) {
  const std::string bytes = Bytes(Serialise(Pattern(600, 50, 3)));
  for (size_t length = 0; length < bytes.size(); ++length) {
    Mapper mapper;
    mapper.Open(bytes.data(), length);
    BitVector bv;
    EXPECT_FALSE(MapBitVector(&bv, &mapper)) << length;
  }
  // Units whose byte count is not a whole number of words, or 2^32 and above.
  for (uint64_t count : {uint64_t{6}, uint64_t{1} << 32, ~uint64_t{0} - 3}) {
    std::string damaged = bytes;
    // The first eight bytes are the byte count of the units. 6 is not a multiple of 4; 2^32 and
    // 2^64 - 4 are, so those two reach the upper limit check instead.
    std::memcpy(&damaged[0], &count, 8);
    Mapper mapper;
    mapper.Open(damaged.data(), damaged.size());
    BitVector bv;
    EXPECT_FALSE(MapBitVector(&bv, &mapper)) << count;
  }
}

// A shape word's run starts, by set bit, agree with reading it bit by bit.
TEST(ShapeScanTest, RunStartsOfWordMatchBitByBit) {
  std::mt19937_64 random(11);
  std::vector<uint64_t> words = {0, ~uint64_t{0}, 1, uint64_t{1} << 63, 0x5555555555555555u,
                                 0xFFFFFFFF00000000u, 0x00000000FFFFFFFFu};
  // ANDing two random words leaves about a quarter of the bits set, and the OR below about three
  // quarters, so both long clear runs and long set runs occur.
  for (int i = 0; i < 2000; ++i) words.push_back(random() & random());
  for (int i = 0; i < 2000; ++i) words.push_back(random() | random());
  for (const uint64_t word : words) {
    uint64_t expected = 0;
    uint32_t ones = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if ((word >> bit) & 1) {
        ++ones;
      } else {
        // A clear bit marks the number of set bits below it. The word 5 (binary 101) gives bits 1
        // and 2, so expected is 6 with ones 2. The shift stays below 64 because a word with a
        // clear bit has at most 63 set ones.
        expected |= uint64_t{1} << ones;
      }
    }
    uint32_t counted;
    EXPECT_EQ(internal::RunStartsOfWord(word, &counted), expected) << word;
    EXPECT_EQ(counted, ones) << word;
  }
}

// The shape pass, in both its builds, against the bits read one by one: the
// prefix rule, the run starts by child id and the select hints, on the
// shapes of random trees and on strings that break the rule.
TEST(ShapeScanTest, AgreesWithReadingTheShapeBitByBit) {
  std::mt19937 random(5);
  std::vector<std::vector<bool>> shapes;
  // 100,000 nodes take the pass over several windows of run starts.
  for (uint32_t nodes : {1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 3000u, 100000u}) {
    for (uint32_t fanout : {1u, 3u, 40u}) {
      // Level order: "1 0", then each node's children as ones and a zero.
      std::vector<bool> bits = {true, false};
      uint32_t placed = 1;
      for (uint32_t v = 0; v < nodes; ++v) {
        // The last node placed so far has a child while nodes remain.
        uint32_t children = std::min<uint32_t>(nodes - placed, random() % (fanout + 1));
        if (children == 0 && v + 1 == placed && placed < nodes) children = 1;
        for (uint32_t c = 0; c < children; ++c) bits.push_back(true);
        placed += children;
        bits.push_back(false);
      }
      shapes.push_back(bits);
      // The same string with two neighbouring bits swapped somewhere.
      for (int i = 0; i < 3 && bits.size() > 3; ++i) {
        std::vector<bool> broken = bits;
        const size_t at = 2 + random() % (bits.size() - 3);
        const bool first = broken[at];
        broken[at] = broken[at + 1];
        broken[at + 1] = first;
        shapes.push_back(broken);
      }
    }
  }
  for (const std::vector<bool>& bits : shapes) {
    const std::string bytes = Bytes(Serialise(bits));
    Mapper mapper;
    mapper.Open(bytes.data(), bytes.size());
    BitVector louds;
    ASSERT_TRUE(MapBitVector(&louds, &mapper));
    const uint32_t n = louds.num_1s();
    bool holds = true;
    int64_t balance = 0;
    for (size_t i = 0; i + 1 < bits.size(); ++i) {
      balance += bits[i] ? 1 : -1;
      holds &= balance >= 0;
    }
    std::vector<bool> expected_starts(n, false);
    std::vector<uint32_t> expected_hints;
    uint32_t ones = 0, zeros = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) {
        if (i > 0 && !bits[i - 1]) expected_starts[ones] = true;
        ++ones;
      } else if (zeros++ % 64 == 0) {
        expected_hints.push_back(static_cast<uint32_t>(i));
      }
    }
    std::vector<bool> builds = {false};
    if (internal::HasFastBitOps()) builds.push_back(true);
    // Gathers the windows into one table, checking that they follow on.
    struct Gather final : RunStartsSink {
      bool Take(uint32_t begin, uint32_t end, const uint64_t* words) override {
        EXPECT_EQ(begin, next);
        EXPECT_EQ(begin % 64, 0u);
        EXPECT_LE(begin, end);
        for (uint32_t w = 0; w < (end - begin + 63) / 64; ++w) starts[begin / 64 + w] = words[w];
        next = end;
        return true;
      }
      std::vector<uint64_t> starts;
      uint32_t next = 0;
    };
    for (const bool fast : builds) {
      Gather gather;
      gather.starts.assign(n / 64 + 2, 0);
      UninitVector<uint32_t> hints;
      ASSERT_EQ(internal::ScanLoudsShapeWith(fast, louds, &gather, &hints), holds)
          << bits.size() << " bits, fast " << fast;
      if (!holds) continue;
      EXPECT_EQ(gather.next, n);
      const std::vector<uint64_t>& starts = gather.starts;
      for (uint32_t c = 1; c < n; ++c) {
        ASSERT_EQ(((starts[c / 64] >> (c % 64)) & 1) != 0, expected_starts[c])
            << "child " << c << " fast " << fast;
      }
      EXPECT_EQ(std::vector<uint32_t>(hints.begin(), hints.end()), expected_hints) << "fast " << fast;
    }
    // The same pass keeping its hints in the vector: only when the shape
    // holds, and then every select agrees with the bits.
    Gather gather;
    gather.starts.assign(n / 64 + 2, 0);
    ASSERT_EQ(louds.ScanShapeAndHint(&gather), holds) << bits.size() << " bits";
    EXPECT_EQ(louds.select0_hint_bytes(), holds ? expected_hints.size() * sizeof(uint32_t) : 0u);
    if (holds) ExpectMatches(bits, louds);
  }
}

TEST(ReaderTest, ShortFilesAndHugeCountsFailWithoutReadingOn) {
  const std::string bytes = Bytes(Serialise(Pattern(700, 50, 5)));
  TempFile truncated(bytes.substr(0, bytes.size() - 1));
  Reader reader;
  ASSERT_TRUE(reader.Open(truncated.path()));
  BitVector bv;
  EXPECT_FALSE(ReadBitVector(&bv, &reader));

  // A count just below 2^32 in a tiny file fails at the end of the file.
  std::string huge(16, '\0');
  // A multiple of 4 below 2^32 passes the count checks, so the failure has to come from taking the
  // data: only 8 bytes follow the count.
  const uint64_t count = 0xFFFFFFF0u;
  std::memcpy(&huge[0], &count, 8);
  TempFile short_file(huge);
  ASSERT_TRUE(reader.Open(short_file.path()));
  Vector<uint32_t> units;
  EXPECT_FALSE(ReadVector(&units, &reader));
}

TEST(ReaderTest, MissingFileLogsOneError) {
  testing_support::LogCapture capture;
  std::unique_ptr<Reader> reader;
  NewReader(&reader);
  EXPECT_FALSE(OpenReader(reader.get(), "/nonexistent/model.bin"));
  // ElementsAre with a single matcher also fails on a second message, while HasSubstr allows for
  // text around the expected part.
  EXPECT_THAT(capture.TextsAt(6),
              testing::ElementsAre(testing::HasSubstr("Error opening file /nonexistent/model.bin\n")));
  unsigned char byte;
  // A reader whose Open failed must still refuse reads cleanly.
  EXPECT_FALSE(reader->Copy(&byte, 1));
}

TEST(VectorTest, MappedAndReadVectorsOfRecordsAndIds) {
  std::string bytes;
  // The count is in bytes, not elements: three 16-bit ids make 6, followed by 2 bytes of padding
  // to reach a multiple of 8.
  const uint64_t n = 6;
  Put(&bytes, &n, 8);
  const uint16_t ids[3] = {7, 65535, 4};
  Put(&bytes, ids, 6);
  bytes.append(2, '\0');
  std::string storage;
  storage.assign(3, 'x');
  storage.append(bytes);
  Mapper mapper;
  mapper.Open(storage.data() + 3, bytes.size());
  Vector<uint16_t> mapped;
  ASSERT_TRUE(MapVector(&mapped, &mapper));
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[1], 65535);
  EXPECT_FALSE(mapper.Skip(1));

  TempFile file(bytes);
  Reader reader;
  ASSERT_TRUE(reader.Open(file.path()));
  Vector<uint16_t> read;
  ASSERT_TRUE(ReadVector(&read, &reader));
  EXPECT_EQ(read[2], 4);

  // Missing padding fails; so does an odd count of bytes for 16-bit ids.
  Mapper unpadded;
  // The count and ids are complete here but only one of the two padding bytes is present, so the
  // skip after the data fails.
  unpadded.Open(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(MapVector(&mapped, &unpadded));
  std::string odd = bytes;
  // Changes the low byte of the little-endian count from 6 to 5, which is not a multiple of the
  // 2-byte element size.
  odd[0] = 5;
  Mapper odd_mapper;
  odd_mapper.Open(odd.data(), odd.size());
  EXPECT_FALSE(MapVector(&mapped, &odd_mapper));
  // The target is assigned only after both data and padding were consumed, so the earlier three
  // ids survive both refusals.
  EXPECT_EQ(mapped.size(), 3u) << "a refused vector is left as it was";
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
