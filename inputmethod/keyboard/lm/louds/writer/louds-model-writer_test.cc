/*
 * Checks the serialised form of language models byte by byte against golden arrays, and the
 * in-memory images against shapes worked out by hand. Most model tests fill a ModelBuilder, turn
 * it into a ModelImage through Built, and compare bit vectors, labels and values in level order;
 * the small converters at the top make strings of '0' and '1' comparable with stored bits. The bit
 * vector tests bypass the builder and recompute rank and select tables naively from the bits. The
 * last tests write real files and change process-wide state (file-size limit, signal handler,
 * umask), which they put back before they end.
 */
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/testing/louds-golden.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Taking the array by reference lets N be deduced, so zero bytes inside a golden array are kept
// rather than ending the string.
template <size_t N>
std::string Bytes(const unsigned char (&a)[N]) {
  return std::string(reinterpret_cast<const char*>(a), N);
}

// '1' gives a set bit and every other character a clear one, so a stray space in a pattern would
// count as a 0.
std::vector<bool> Bits(const std::string& s) {
  std::vector<bool> bits;
  for (char c : s) bits.push_back(c == '1');
  return bits;
}

// Reads bv.size bits, not whole units, so the unused bits of the last unit do not take part in
// comparisons.
std::vector<bool> ImageBits(const BitVectorImage& bv) {
  std::vector<bool> bits;
  for (uint32_t i = 0; i < bv.size; ++i) bits.push_back(ImageBit(bv, i));
  return bits;
}

// The conversion to uint8_t makes a byte such as 0xC3 compare as 195 even where char is signed.
std::vector<uint8_t> ByteLabels(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Uses EXPECT because a function that returns a value cannot hold an ASSERT. After a failed build
// the test goes on with whatever the image holds, and the builder's message is in the log.
ModelImage Built(ModelBuilder* builder) {
  ModelImage image;
  std::string error;
  EXPECT_TRUE(builder->Build(&image, &error)) << error;
  return image;
}

size_t PieceOffset(const std::vector<Piece>& pieces, const std::string& name) {
  for (const Piece& p : pieces) {
    if (p.name == name) return p.offset;
  }
  // Not fatal: the caller's comparison then runs against offset 0, so this message is the one to
  // read first.
  ADD_FAILURE() << "no piece " << name;
  return 0;
}

TEST(GoldenTest, BitVectors) {
  // The three vectors cover no bits at all, a trie of a lone root ("10" leading to the root, then
  // "0" for no children), and a length that crosses a 512-bit block.
  EXPECT_EQ(SerializeBitVector(MakeBitVector({})), Bytes(golden::kEmptyBitVector));
  EXPECT_EQ(SerializeBitVector(MakeBitVector(Bits("100"))), Bytes(golden::kRootOnlyLouds));
  std::vector<bool> bits600(600);
  // Seven ones and a zero, repeated 75 times, give 525 ones and 75 zeros. The ones thus need a
  // second select sample, for the 513th one at bit 73 * 8 + 1 = 585, while the zeros need one.
  for (int i = 0; i < 600; ++i) bits600[i] = i % 8 != 7;
  EXPECT_EQ(SerializeBitVector(MakeBitVector(bits600)), Bytes(golden::kBitVector600));
}

TEST(GoldenTest, OneWordModel) {
  ModelBuilder builder;
  builder.AddWord("a", Value::Code(golden::kOneWordModelWordCode));
  const ModelImage image = Built(&builder);
  std::vector<Piece> pieces;
  EXPECT_EQ(SerializeModel(image, SerializeOptions(), &pieces), Bytes(golden::kOneWordModel));
  // Ids 0 to 3 belong to the reserved terms, so the first word gets 4.
  EXPECT_EQ(builder.TermId("a"), 4);
  EXPECT_EQ(PieceOffset(pieces, "lexicon.trie.louds"), 16u);
  EXPECT_EQ(PieceOffset(pieces, "lexicon.term_id_map"), 232u);
  EXPECT_EQ(PieceOffset(pieces, "ngrams.louds"), 344u);
  EXPECT_EQ(PieceOffset(pieces, "max_order"), 520u);
  // Eight past max_order: the order takes four bytes and four bytes of padding follow it.
  EXPECT_EQ(PieceOffset(pieces, "end"), 528u);
}

TEST(SerializeTest, FillerGoesOnlyIntoPaddingAndSkippedFields) {
  ModelBuilder builder;
  builder.AddWord("a", Value::Code(golden::kOneWordModelWordCode));
  const ModelImage image = Built(&builder);
  SerializeOptions options;
  options.filler = 0xAB;
  const std::string filled = SerializeModel(image, options);
  const std::string plain = Bytes(golden::kOneWordModel);
  // Fatal, because the loop below indexes both strings by the same position.
  ASSERT_EQ(filled.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // Wherever the two outputs differ, the plain one must hold zero and the other the filler, so
    // no byte that carries data may change.
    if (filled[i] != plain[i]) {
      EXPECT_EQ(filled[i], '\xAB') << i;
      EXPECT_EQ(plain[i], '\0') << i;
    }
  }
  // The loop alone would also pass if the filler were ignored; these two places prove that it is
  // written.
  EXPECT_EQ(filled.substr(4, 4), std::string(4, '\xAB'));               // after the magic
  EXPECT_EQ(filled.substr(filled.size() - 4), std::string(4, '\xAB'));  // after the order
}

// Rank records and select samples around block and unit boundaries, checked
// against counts of the bits themselves.
TEST(BitVectorTest, TablesMatchTheBits) {
  // The sizes lie on both sides of the 32-bit unit and the 512-bit block; 1600 is three full
  // blocks and 64 bits more.
  for (uint32_t size : {1u, 31u, 32u, 33u, 64u, 511u, 512u, 513u, 1024u, 1600u}) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      SCOPED_TRACE(testing::Message() << "size " << size << " pattern " << pattern);
      std::vector<bool> bits(size);
      for (uint32_t i = 0; i < size; ++i) {
        // Pattern 2 sets two bits in five: 7919 leaves 4 when divided by 5, so the bits run 1, 0,
        // 0, 0, 1 and repeat. Runs of five never line up with units or blocks of a power of two.
        bits[i] = pattern == 0 ? true : pattern == 1 ? false : (i * 7919u) % 5 < 2;
      }
      const BitVectorImage bv = MakeBitVector(bits);
      EXPECT_EQ(bv.size, size);
      EXPECT_EQ(bv.units.size(), (size + 31) / 32);
      EXPECT_EQ(ImageBits(bv), bits);
      // One record for each started block and one that closes the table: 512 bits give 2 records,
      // 513 give 3. Fatal, as the records are indexed below.
      ASSERT_EQ(bv.ranks.size(), (size + 511) / 512 + 1);

      std::vector<uint32_t> ones_before(size + 1, 0);  // set bits before i
      for (uint32_t i = 0; i < size; ++i) ones_before[i + 1] = ones_before[i] + bits[i];
      // Clamped because a partly filled last block asks for positions past the end. With 513 bits,
      // block 1 starts at 512 and its first step is 576, which counts as 513.
      auto before = [&](uint32_t i) { return ones_before[std::min(i, size)]; };
      EXPECT_EQ(bv.num_ones, before(size));
      EXPECT_EQ(bv.ranks.back().abs, bv.num_ones);
      // Stops before the closing record, which has no block behind it and was checked above by its
      // abs alone.
      for (uint32_t b = 0; b + 1 < bv.ranks.size(); ++b) {
        const RankRecord& r = bv.ranks[b];
        const uint32_t start = 512 * b;
        // Unpacks the set bits before each 64-bit step of a block. The fields widen with the
        // largest count they can hold: 64 fits in 7 bits, 128 and 192 in 8, and 256 to 448 in 9.
        // That fills the 32 bits of lo with four fields and puts three in hi. Entry 0 is there so
        // that the index equals the step.
        const uint32_t rel[8] = {
            0,          r.lo & 0x7F,  (r.lo >> 7) & 0xFF,  (r.lo >> 15) & 0xFF,
            r.lo >> 23, r.hi & 0x1FF, (r.hi >> 9) & 0x1FF, (r.hi >> 18) & 0x1FF};
        EXPECT_EQ(r.abs, before(start));
        for (uint32_t j = 1; j < 8; ++j) {
          EXPECT_EQ(rel[j], before(start + 64 * j) - before(start)) << "block " << b << " j " << j;
        }
      }

      std::vector<uint32_t> select0, select1;
      uint32_t zeros = 0, ones = 0;
      for (uint32_t i = 0; i < size; ++i) {
        if (bits[i]) {
          // Samples the position of the 1st, 513th, 1025th set bit and so on. For 1024 ones that
          // is 0 and 512, and the closing entry 1024 makes three.
          if (ones++ % 512 == 0) select1.push_back(i);
        } else if (zeros++ % 512 == 0) {
          select0.push_back(i);
        }
      }
      // Both tables end with the size, even when no bit of that kind exists, so a vector of ones
      // has a select0 of one entry.
      select0.push_back(size);
      select1.push_back(size);
      EXPECT_EQ(bv.select0, select0);
      EXPECT_EQ(bv.select1, select1);
    }
  }
}

TEST(BitVectorTest, SelectTablesCanBeLeftOut) {
  SelectTables none;
  none.select0 = none.select1 = false;
  // A table that is left out is wholly empty, without even the closing size entry. The 24 bytes of
  // ranks below are two 12-byte records, one for the started block and one closing.
  const BitVectorImage bv = MakeBitVector(Bits("1001"), none);
  EXPECT_TRUE(bv.select0.empty());
  EXPECT_TRUE(bv.select1.empty());
  // Five counts, size and set bits: 8 + 8 (units) + 8 + 8 + 24 (ranks) + 8 + 8.
  EXPECT_EQ(SerializeBitVector(bv).size(), 72u);
}

TEST(BitVectorTest, UnitsTailMakesAnOddByteCount) {
  BitVectorImage bv = MakeBitVector(Bits("1"));
  // One raw byte after the whole units, for a byte count that is not a multiple of four.
  bv.units_tail = "\x01";
  const std::string bytes = SerializeBitVector(bv);
  // The count is in bytes, lowest first: 4 for the single unit and 1 for the tail. The explicit
  // length 8 keeps the zeros of the literal.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x05\0\0\0\0\0\0\0", 8));
  // The unit, then the tail byte right behind it, then three bytes of padding up to the next
  // multiple of eight.
  EXPECT_EQ(bytes.substr(8, 8), std::string("\x01\0\0\0\x01\0\0\0", 8));
}

TEST(ModelBuilderTest, LexiconShapeIsLevelOrderWithSortedChildren) {
  ModelBuilder builder;
  // 0xC3 sorts after ASCII: labels compare as unsigned bytes.
  builder.AddWord("ab", Value::Code(3));
  builder.AddWord("\xC3\xA9", Value::Code(4));
  builder.AddWord("b", Value::Code(2));
  builder.AddWord("a", Value::Code(1));
  const ModelImage image = Built(&builder);
  const TrieImage<uint8_t>& trie = image.lexicon.trie;
  // Nodes: 0 root, 1 a, 2 b, 3 0xC3, 4 ab, 5 0xC3 0xA9.
  EXPECT_EQ(ImageBits(trie.louds), Bits("10"
                                        "1110"
                                        "10"
                                        "0"
                                        "10"
                                        "0"
                                        "0"));
  // Label 0 is the root's placeholder, hence the explicit length of 6. The literal is split
  // because "\xC3b" would be read as one longer hex escape.
  EXPECT_EQ(trie.labels, ByteLabels(std::string("\0ab\xC3"
                                                "b\xA9",
                                                6)));
  // One bit per node: the root and the lone lead byte 0xC3 are not words. Values are stored for
  // the set bits alone, so four follow for six nodes.
  EXPECT_EQ(ImageBits(trie.terminals), Bits("011011"));
  EXPECT_THAT(trie.values, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(trie.has_explicit_terminals, 1);
  // Term ids follow the level order, not the order words were added.
  EXPECT_EQ(builder.TermId("a"), 4);
  EXPECT_EQ(builder.TermId("b"), 5);
  EXPECT_EQ(builder.TermId("ab"), 6);
  EXPECT_EQ(builder.TermId("\xC3\xA9"), 7);
  EXPECT_EQ(builder.TermId("</S>"), 1);
  EXPECT_EQ(builder.TermId("c"), -1);
  EXPECT_THAT(builder.words_by_term_id(),
              ElementsAre("<S>", "</S>", "<UNK>", "<NONE>", "a", "b", "ab", "\xC3\xA9"));
  // When every word has an id, the id is 4 plus the word's rank among the terminals, so no map is
  // stored and the count stays 0.
  EXPECT_EQ(image.lexicon.num_term_ids, 0u);
  EXPECT_EQ(image.lexicon.term_id_map.size, 0u);
  EXPECT_EQ(image.lexicon.has_prefix_logps, 0);
}

TEST(ModelBuilderTest, ImplicitLexiconTerminals) {
  ModelBuilder builder;
  // Possible here because "a" and "ab" leave no node below the root that is not a word.
  builder.options().lexicon_explicit_terminals = false;
  builder.AddWord("a", Value::Code(1)).AddWord("ab", Value::Code(2));
  const ModelImage image = Built(&builder);
  EXPECT_EQ(image.lexicon.trie.has_explicit_terminals, 0);
  EXPECT_EQ(image.lexicon.trie.terminals.size, 0u);
  EXPECT_THAT(image.lexicon.trie.values, ElementsAre(1, 2));
}

TEST(ModelBuilderTest, TermIdMapForWordsWithoutIds) {
  ModelBuilder builder;
  builder.AddWord("a", Value::Code(1))
      .AddWord("b", Value::Code(2), false)
      .AddWord("c", Value::Code(3));
  const ModelImage image = Built(&builder);
  // One bit per word in level order. The id is 4 plus the set bits before the word, so "c" gets 5
  // although it is the third word.
  EXPECT_EQ(ImageBits(image.lexicon.term_id_map), Bits("101"));
  // The four reserved ids and the two words that have one.
  EXPECT_EQ(image.lexicon.num_term_ids, 6u);
  EXPECT_EQ(builder.TermId("a"), 4);
  EXPECT_EQ(builder.TermId("b"), -1);
  EXPECT_EQ(builder.TermId("c"), 5);
  // The n-gram trie's unigrams cover ids 0..5 only.
  EXPECT_THAT(image.ngrams.labels, ElementsAre(0, 0, 1, 2, 3, 4, 5));
}

TEST(ModelBuilderTest, PrefixValues) {
  ModelBuilder builder;
  builder.options().lexicon_range = 10.0f;
  builder.AddWord("ab", Value::LogProb(-2.0f))
      .AddWord("ac", Value::Code(7))
      .AddWord("b", Value::Code(9));
  // Set after the words were added, yet it applies to them too.
  builder.options().derive_prefix_logps = true;
  builder.AddPrefixValue("b", Value::Code(200));
  const ModelImage image = Built(&builder);
  // Nodes: 0 root, 1 a, 2 b, 3 ab, 4 ac. "ab" -2.0 with range 10 is code 51.
  EXPECT_THAT(image.lexicon.trie.values, ElementsAre(9, 51, 7));
  EXPECT_EQ(image.lexicon.has_prefix_logps, 1);
  EXPECT_EQ(ImageBits(image.lexicon.prefix_logp_bits), Bits("01111"));
  // Without a given value a node takes the smallest code below it: "a" gets 7 from "ac", not 51
  // from "ab". The value given for "b" wins over its own word code 9.
  EXPECT_THAT(image.lexicon.prefix_logps, ElementsAre(7, 200, 51, 7));
  EXPECT_EQ(image.lexicon.range, 10.0f);
}

TEST(ModelBuilderTest, NgramTrie) {
  ModelBuilder builder;
  builder.AddWord("b", Value::LogProb(-5.0f)).AddWord("a", Value::Code(100));
  // A unigram given outright replaces the one taken from the lexicon, so "a" ends up with 10
  // instead of 100.
  builder.AddNgram({"a"}, Value::Code(10));
  builder.AddNgram({"<S>", "a"}, Value::Code(20));
  builder.AddNgram({"a", "b"}, Value::LogProb(-1.0f));
  builder.AddNgramIds({5, 5, 4}, Value::Code(40));  // prefix "b b" not given
  builder.options().missing_ngram_code = 99;
  const ModelImage image = Built(&builder);
  // The raw n-gram 5 5 4 and the labels expected below are written for these ids. They come from
  // the sorted order, although "b" was added first.
  ASSERT_EQ(builder.TermId("a"), 4);
  ASSERT_EQ(builder.TermId("b"), 5);
  const TrieImage<uint16_t>& trie = image.ngrams;
  // Nodes: 0 root; 1..6 unigrams 0..5; 7 "<S> a"; 8 "a b"; 9 "b b"; 10 "b b a".
  EXPECT_EQ(ImageBits(trie.louds), Bits("10"
                                        "1111110"
                                        "10"
                                        "0"
                                        "0"
                                        "0"
                                        "10"
                                        "10"
                                        "0"
                                        "0"
                                        "10"
                                        "0"));
  EXPECT_THAT(trie.labels, ElementsAre(0, 0, 1, 2, 3, 4, 5, 4, 5, 5, 4));
  // Reserved unigrams 255; "b" from its lexicon -5.0; "a" as given.
  EXPECT_THAT(trie.values, ElementsAre(255, 255, 255, 255, 10, 51, 20, 10, 99, 40));
  EXPECT_EQ(trie.has_explicit_terminals, 0);
  EXPECT_EQ(trie.terminals.size, 0u);
  EXPECT_EQ(image.max_order, 3u);
}

TEST(ModelBuilderTest, ParamsAndOrder) {
  keyboard::lm::LoudsLmParams params;
  params.set_quantizer_max(10.0f);
  params.set_content_version(7);
  ModelBuilder builder;
  builder.SetParams(params);
  builder.options().max_order = 5;
  builder.options().unigrams_from_lexicon = false;
  builder.options().missing_unigram_code = 3;
  builder.AddWord("a", Value::Code(1));
  builder.AddNgram({"a", "a"}, Value::LogProb(-2.0f));
  const ModelImage image = Built(&builder);
  keyboard::lm::LoudsLmParams parsed;
  ASSERT_TRUE(parsed.ParseFromString(image.params));
  EXPECT_EQ(parsed.content_version(), 7);
  // With unigrams_from_lexicon off, the word's own code 1 is not used: ids 0 to 4 all take the
  // missing code 3. The range of 10 comes from quantizer_max in the params.
  EXPECT_THAT(image.ngrams.values, ElementsAre(3, 3, 3, 3, 3, 51));  // -2.0 of 10 is 51
  // The option wins over the longest n-gram given, which has two words.
  EXPECT_EQ(image.max_order, 5u);

  // Raw bytes replace the message set before and come out unchanged, zero byte included. The same
  // builder is built a second time here.
  builder.SetRawParams(std::string("\x08\x00", 2));
  EXPECT_EQ(Built(&builder).params, std::string("\x08\x00", 2));
}

TEST(ModelBuilderTest, Errors) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; each one gets a fresh
    // builder.
    void (*setup)(ModelBuilder*);
    const char* error;
  };
  const Case cases[] = {
      {"empty word", [](ModelBuilder* b) { b->AddWord("", Value::Code(1)); }, "empty lexicon word"},
      {"duplicate word",
       [](ModelBuilder* b) { b->AddWord("x", Value::Code(1)).AddWord("x", Value::Code(2)); },
       "duplicate lexicon word \"x\""},
      {"unknown n-gram word",
       [](ModelBuilder* b) {
         b->AddWord("x", Value::Code(1)).AddNgram({"x", "y"}, Value::Code(1));
       },
       "n-gram word \"y\" has no term id"},
      {"n-gram word without id",
       [](ModelBuilder* b) {
         // "y" is in the lexicon but was added without an id, and so fails with the same message
         // as an unknown word.
         b->AddWord("x", Value::Code(1)).AddWord("y", Value::Code(1), false);
         b->AddNgram({"y"}, Value::Code(1));
       },
       "n-gram word \"y\" has no term id"},
      {"n-gram id beyond the lexicon",
       [](ModelBuilder* b) { b->AddWord("x", Value::Code(1)).AddNgramIds({5}, Value::Code(1)); },
       "n-gram term id 5 is not in the lexicon"},
      {"duplicate n-gram",
       [](ModelBuilder* b) {
         b->AddWord("x", Value::Code(1));
         // "x" is id 4, so the n-gram given by words and the one given by ids are the same entry.
         b->AddNgram({"x", "x"}, Value::Code(1)).AddNgramIds({4, 4}, Value::Code(2));
       },
       "duplicate n-gram \"x x\""},
      {"empty n-gram", [](ModelBuilder* b) { b->AddNgramIds({}, Value::Code(1)); }, "empty n-gram"},
      {"unknown prefix",
       [](ModelBuilder* b) {
         // "y" does occur in "xy", but a prefix has to start at the root.
         b->AddWord("xy", Value::Code(1)).AddPrefixValue("y", Value::Code(1));
       },
       "prefix \"y\" is not in the lexicon"},
      {"implicit terminals over a prefix",
       [](ModelBuilder* b) {
         // "xy" alone leaves the node "x" that is no word, which cannot be expressed without the
         // terminal bits.
         b->options().lexicon_explicit_terminals = false;
         b->AddWord("xy", Value::Code(1));
       },
       "without explicit terminals every lexicon node must be a word"},
      {"negative range", [](ModelBuilder* b) { b->options().lexicon_range = -1.0f; },
       "quantiser ranges must be non-negative; set a bad range on the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder builder;
    c.setup(&builder);
    ModelImage image;
    std::string error;
    EXPECT_FALSE(builder.Build(&image, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ModelBuilderTest, VocabularyLimit) {
  // Ids 4..65535 hold 65532 words; one more is refused.
  ModelBuilder builder;
  // The words "w0" to "w65532" are all distinct, so the duplicate check cannot fire first. The
  // last one would need id 65536.
  for (int i = 0; i < 65533; ++i) builder.AddWord("w" + std::to_string(i), Value::Code(1));
  ModelImage image;
  std::string error;
  EXPECT_FALSE(builder.Build(&image, &error));
  EXPECT_EQ(error, "more words with term ids than 16-bit ids can hold (at most 65532)");
}

TEST(SyntheticModelTest, DeterministicAndComplete) {
  const SyntheticModel a = BuildSyntheticModel(500, 5000, 7);
  const SyntheticModel b = BuildSyntheticModel(500, 5000, 7);
  EXPECT_EQ(a.bytes, b.bytes);
  // The last argument seeds the generator: a different one must change the bytes.
  EXPECT_NE(a.bytes, BuildSyntheticModel(500, 5000, 8).bytes);
  // The 500 words and the 4 reserved terms. These 504 unigrams count towards the 5000 n-grams
  // asked for, which leaves 4496 bigrams and trigrams.
  ASSERT_EQ(a.words_by_term_id.size(), 504u);
  EXPECT_EQ(a.bigrams.size() + a.trigrams.size() + 504, 5000u);
  // Every trigram extends a stored bigram.
  std::set<std::array<uint16_t, 2>> bigrams(a.bigrams.begin(), a.bigrams.end());
  // A trigram whose first two words were not stored would need a filler node with the missing
  // code.
  for (const auto& t : a.trigrams) EXPECT_EQ(bigrams.count({t[0], t[1]}), 1u);
  // The magic, and the maximum order 3 at the end.
  EXPECT_EQ(a.bytes.substr(0, 4), "\xB9\x1C\xA3\xEF");
  EXPECT_EQ(a.bytes.substr(a.bytes.size() - 8), std::string("\x03\0\0\0\0\0\0\0", 8));
}

TEST(RegionTest, EmbedAndWrite) {
  // Three filler bytes before and two after the five of "model"; offset and length must cut out
  // exactly the model.
  const Region r = EmbedInRegion("model", 3, 2, '#');
  EXPECT_EQ(r.file, "###model##");
  EXPECT_EQ(r.offset, 3);
  EXPECT_EQ(r.length, 5);
  const std::string path = ::testing::TempDir() + "/louds-writer-region";
  ASSERT_TRUE(WriteFile(path, r.file));
  // A missing directory makes the write fail; it is not created.
  EXPECT_FALSE(WriteFile("/nonexistent-dir/x", r.file));
}

// A write that fails (here past a file-size limit) leaves the model that
// was there, and no temporary file beside it.
TEST(RegionTest, AFailedWriteLeavesTheOldFile) {
  // A writable array, since mkdtemp puts the final name over the X's in place.
  char directory[] = "/tmp/louds_write_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/model";
  ASSERT_TRUE(WriteFile(path, "old model"));
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
  // error instead, which is the case under test.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Just the soft limit is lowered, so an unprivileged process can raise it again.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteFile(path, std::string(1000, 'n'));
  // Limit and handler go back before anything is checked, so that a failure report is not itself
  // cut off by the 100-byte limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  std::ifstream in(path);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old model");
  std::vector<std::string> names;
  DIR* dir = opendir(directory);
  ASSERT_NE(dir, nullptr);
  for (dirent* e; (e = readdir(dir)) != nullptr;) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  EXPECT_THAT(names, ::testing::ElementsAre("model"));
  ASSERT_TRUE(WriteFile(path, "new model"));
  // The file goes first, since rmdir removes empty directories alone.
  unlink(path.c_str());
  rmdir(directory);
}

// Others must be able to read a model: the umask alone decides its mode,
// whatever the mode of the file it replaces.
TEST(RegionTest, AWrittenModelTakesTheModeOfAPlainCreate) {
  char directory[] = "/tmp/louds_mode_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/model";
  // umask can be read only by setting it, so the first call also fetches the value to restore.
  const mode_t old_mask = umask(022);
  // Each pass replaces the file of the one before. After 077 has left mode 0600, mask 002 must
  // still give 0664, which a mode carried over from the old file would not.
  for (const mode_t mask : {022, 027, 077, 002}) {
    SCOPED_TRACE(mask);
    umask(mask);
    ASSERT_TRUE(WriteFile(path, "model"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 07777 strips the file type from st_mode. The four masks expect 0644, 0640, 0600 and 0664.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
  umask(old_mask);
  unlink(path.c_str());
  rmdir(directory);
}

}  // namespace
}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
