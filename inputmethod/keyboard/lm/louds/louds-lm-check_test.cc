// The word-at-a-time checks against the bit-by-bit and child-by-child ones
// they replace: over every truncation and every single-byte change of a
// small model (bit vectors and tries), and over every flipped shape bit and
// changed label (with the bit vectors' tables rebuilt, so that the shape
// checks themselves decide), both give the same verdict.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/marisa-io.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "inputmethod/keyboard/lm/louds/testing/reference-checks.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

namespace model_writer = keyboard::lm::louds::model_writer;
using model_writer::ModelBuilder;
using model_writer::ModelImage;
using model_writer::Value;

// Words of one to four UTF-8 bytes per code point, shared prefixes, and
// n-grams of every order, so that every rule has children to judge; and
// words under one first byte, whose second level starts low.
ModelImage SmallImage(bool one_first_byte) {
  ModelBuilder b;
  // The n-grams below use indices 0 to 4, so each list needs at least five words; the
  // second-branch list of one first byte has exactly five.
  const std::vector<std::string> words =
      one_first_byte ? std::vector<std::string>{"b", "ba", "bab", "b\xC3\xA9", "bz"}
                     : std::vector<std::string>{"a",   "ab", "abc", "b",
                                                "caf\xC3\xA9", "caf\xC3\xA8",
                                                "\xE2\x82\xAC", "\xF0\x9F\x98\x80x",
                                                "zz",  "z\xC3\xA9z"};
  for (const std::string& word : words) b.AddWord(word, Value::LogProb(-3.0f));
  b.AddNgram({words[0], words[1]}, Value::LogProb(-1.0f));
  b.AddNgram({words[0], words[3]}, Value::LogProb(-1.5f));
  // No AddNgram call gives this trigram's first two words as a bigram of their own, and the same
  // holds for the n-gram that begins with "<S>".
  b.AddNgram({words[1], words[2], words[3]}, Value::LogProb(-0.5f));
  b.AddNgram({words[4], words[0]}, Value::LogProb(-2.0f));
  b.AddNgram({"<S>", words[0], words[1]}, Value::LogProb(-0.7f));
  ModelImage image;
  std::string error;
  // EXPECT, not ASSERT: a fatal assertion returns void and does not compile in a function that
  // returns a value. After a failed build the image is still returned.
  EXPECT_TRUE(b.Build(&image, &error)) << error;
  return image;
}

// Verdicts on which both checks agreed; a mismatch returns before it is counted. The refused are
// among the checked, so checked greater than refused means that at least one input was accepted.
struct Tally {
  int bit_vectors_checked = 0;
  int bit_vectors_refused = 0;
  int lexicon_checked = 0;
  int lexicon_refused = 0;
  int ngrams_checked = 0;
  int ngrams_refused = 0;
};

// Where the model's six bit vectors start.
std::vector<size_t> BitVectorOffsets(const ModelImage& image) {
  std::vector<model_writer::Piece> pieces;
  // Only the pieces' names and offsets are wanted here, not the bytes. The offsets fit other bytes
  // only if those have the same layout, which holds for truncations and single-byte changes of the
  // same model.
  model_writer::SerializeModel(image, model_writer::SerializeOptions(), &pieces);
  std::vector<std::string> names;
  // ForEachBitVector hands out mutable bit vectors, so it gets a copy of the const image.
  ModelImage copy = image;
  model_writer::ForEachBitVector(
      &copy, [&names](const std::string& name, model_writer::BitVectorImage*) {
        names.push_back(name);
      });
  std::vector<size_t> offsets;
  for (const model_writer::Piece& piece : pieces) {
    for (const std::string& name : names) {
      if (piece.name == name) offsets.push_back(piece.offset);
    }
  }
  // A bit vector whose name matches no piece would otherwise drop out of the comparison unnoticed.
  EXPECT_EQ(offsets.size(), names.size());
  return offsets;
}

// Both bit-vector checks at each offset.
void CompareBitVectors(const std::string& bytes, const std::vector<size_t>& offsets,
                       const std::string& what, Tally* tally) {
  for (size_t offset : offsets) {
    // A truncation may end before this vector starts, and the unsigned subtraction below would
    // then wrap to a huge length. An offset equal to the size stays in: both checks then get zero
    // bytes.
    if (offset > bytes.size()) continue;
    // Consuming moves a mapper's position, so each check reads through its own.
    Mapper mapper, reference_mapper;
    mapper.Open(bytes.data() + offset, bytes.size() - offset);
    reference_mapper.Open(bytes.data() + offset, bytes.size() - offset);
    BitVector bv;
    const bool consumes = reference::ConsumesAsBitVector(&reference_mapper);
    // A fatal failure leaves only this helper: the remaining offsets of these bytes are skipped,
    // while the caller's loop goes on to the next change.
    ASSERT_EQ(bv.Consume(&mapper), consumes) << what << " at " << offset;
    ++tally->bit_vectors_checked;
    tally->bit_vectors_refused += !consumes;
  }
}

// Walks the file's sections as the loader does and, for each trie that
// consumes, asks both checks.
void CompareChecks(const std::string& bytes, const std::string& what, Tally* tally) {
  Mapper mapper;
  mapper.Open(bytes.data(), bytes.size());
  uint32_t magic = 0;
  uint64_t block_bytes = 0;
  Vector<char> block;
  // The magic is read but not compared, so a changed magic byte still reaches the trie checks.
  // Bytes that end within the header or the block return here and count in no tally.
  if (!ConsumeScalar(&mapper, &magic) || !mapper.Skip(4) ||
      !ConsumeScalar(&mapper, &block_bytes) ||
      !ConsumeVectorBytes(&mapper, block_bytes, &block)) {
    return;
  }
  // Kept so that the lexicon section can be read a second time below, from its first byte.
  const uint64_t lexicon_start = mapper.position();
  LoudsLexicon::Trie words;
  if (!words.Consume(&mapper)) return;
  // The reference judges first, on the trie just as consumed, because the other check takes the
  // trie by pointer and may change it.
  const bool follows = reference::LexiconTrieFollowsRules(words);
  ASSERT_EQ(LoudsLexicon::TrieFollowsRules(&words), follows) << what;
  ++tally->lexicon_checked;
  tally->lexicon_refused += !follows;

  Mapper section;
  section.Open(bytes.data(), bytes.size());
  ASSERT_TRUE(section.Skip(lexicon_start));
  LoudsLexicon lexicon;
  std::string error;
  // The n-gram check needs the lexicon's term id limit, so without a mapped lexicon there is
  // nothing to compare. The n-gram tally therefore counts fewer inputs than the lexicon's when
  // this fails.
  if (!lexicon.Map(&section, &error)) return;
  LoudsLm::NgramTrie ngrams;
  if (!ngrams.Consume(&section)) return;
  uint32_t unigrams = 0, reference_unigrams = 0;
  std::string reference_error;
  // The reference's error starts empty, so anything left in this string by the calls above would
  // show up as a false difference.
  error.clear();
  const bool ok = reference::CheckNgramTrie(ngrams, lexicon, &reference_unigrams, &reference_error);
  ASSERT_EQ(LoudsLm::CheckNgramTrie(&ngrams, lexicon.term_id_limit(), &unigrams, &error), ok)
      << what;
  EXPECT_EQ(error, reference_error) << what;
  // The unigram count is compared only for an accepted trie; after a refusal only the verdict and
  // the error text have to agree.
  if (ok) {
    EXPECT_EQ(unigrams, reference_unigrams) << what;
  }
  ++tally->ngrams_checked;
  tally->ngrams_refused += !ok;
}

// The parameter is passed to SmallImage and picks its word list.
class LoudsLmCheckTest : public ::testing::TestWithParam<bool> {};

TEST_P(LoudsLmCheckTest, EveryTruncationAndByteChangeGetsTheSameVerdict) {
  const ModelImage image = SmallImage(GetParam());
  const std::string model = model_writer::SerializeModel(image);
  const std::vector<size_t> offsets = BitVectorOffsets(image);
  Tally tally;
  // The bound is inclusive: length 0 gives empty input, and the last round gives the whole model
  // unchanged.
  for (size_t length = 0; length <= model.size(); ++length) {
    const std::string what = "length " + std::to_string(length);
    CompareChecks(model.substr(0, length), what, &tally);
    CompareBitVectors(model.substr(0, length), offsets, what, &tally);
  }
  std::string damaged = model;
  for (size_t i = 0; i < model.size(); ++i) {
    for (int value = 0; value < 256; ++value) {
      // The original value would only repeat the whole model, so each byte gets 255 changes.
      if (static_cast<unsigned char>(model[i]) == value) continue;
      damaged[i] = static_cast<char>(value);
      const std::string what = "byte " + std::to_string(i) + " = " + std::to_string(value);
      CompareChecks(damaged, what, &tally);
      CompareBitVectors(damaged, offsets, what, &tally);
    }
    // Put back before moving on, so that each input differs from the model in exactly one byte.
    damaged[i] = model[i];
  }
  // Every check was reached, and each accepted and refused.
  EXPECT_GT(tally.bit_vectors_refused, 0);
  EXPECT_GT(tally.bit_vectors_checked, tally.bit_vectors_refused);
  EXPECT_GT(tally.lexicon_refused, 0);
  EXPECT_GT(tally.lexicon_checked, tally.lexicon_refused);
  EXPECT_GT(tally.ngrams_refused, 0);
  EXPECT_GT(tally.ngrams_checked, tally.ngrams_refused);
}

// Bits of a bit vector image, up to its size.
std::vector<bool> BitsOf(const model_writer::BitVectorImage& bv) {
  // The count comes from the size field, not from the storage, so padding bits after the end are
  // left out.
  std::vector<bool> bits(bv.size);
  for (uint32_t i = 0; i < bv.size; ++i) bits[i] = model_writer::ImageBit(bv, i);
  return bits;
}

TEST_P(LoudsLmCheckTest, EveryShapeBitAndLabelChangeGetsTheSameVerdict) {
  const ModelImage image = SmallImage(GetParam());
  Tally tally;
  // Each trie's shape with one bit flipped, then with a run of bits
  // swapped with its neighbour, tables rebuilt.
  auto vary_shape = [&](const std::function<model_writer::BitVectorImage*(ModelImage*)>& louds,
                        const std::string& name) {
    // The accessor takes a mutable image because it also serves to assign the changed vector
    // below. Here the bits are only copied out; the const image must not be written through it.
    const std::vector<bool> bits = BitsOf(*louds(const_cast<ModelImage*>(&image)));
    for (size_t i = 0; i < bits.size(); ++i) {
      // j equal to i flips one bit, and j equal to i + 1 swaps two adjacent ones. Three bits give
      // (0,0), (0,1), (1,1), (1,2) and (2,2), so the last bit is flipped but has no swap of its
      // own.
      for (size_t j = i; j < bits.size() && j < i + 2; ++j) {
        std::vector<bool> changed = bits;
        if (i == j) {
          changed[i] = !changed[i];
        } else {
          // A swap keeps the number of ones and zeros, so unlike a flip it moves the structure
          // without changing the counts. Swapping two equal bits leaves the model as it was.
          const bool bit = changed[i];
          changed[i] = changed[j];
          changed[j] = bit;
        }
        ModelImage damaged = image;
        *louds(&damaged) = model_writer::MakeBitVector(changed);
        CompareChecks(model_writer::SerializeModel(damaged),
                      name + " bits " + std::to_string(i) + "," + std::to_string(j), &tally);
      }
    }
  };
  vary_shape([](ModelImage* m) { return &m->lexicon.trie.louds; }, "lexicon");
  vary_shape([](ModelImage* m) { return &m->ngrams.louds; }, "ngrams");
  for (size_t i = 0; i < image.lexicon.trie.labels.size(); ++i) {
    // The label's own value is among the 256, so each label also yields one unchanged model.
    for (int value = 0; value < 256; ++value) {
      ModelImage damaged = image;
      damaged.lexicon.trie.labels[i] = static_cast<uint8_t>(value);
      CompareChecks(model_writer::SerializeModel(damaged),
                    "lexicon label " + std::to_string(i) + " = " + std::to_string(value), &tally);
    }
  }
  for (size_t i = 0; i < image.ngrams.labels.size(); ++i) {
    // These labels are 16 bits wide: 17 values, up to the largest, take the place of 65536
    // serialized models per label.
    for (int value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 255, 65535}) {
      ModelImage damaged = image;
      damaged.ngrams.labels[i] = static_cast<uint16_t>(value);
      CompareChecks(model_writer::SerializeModel(damaged),
                    "n-gram label " + std::to_string(i) + " = " + std::to_string(value), &tally);
    }
  }
  // The bit-vector counts stay 0 here, since this test does not call CompareBitVectors.
  EXPECT_GT(tally.lexicon_refused, 0);
  EXPECT_GT(tally.lexicon_checked, tally.lexicon_refused);
  EXPECT_GT(tally.ngrams_refused, 0);
  EXPECT_GT(tally.ngrams_checked, tally.ngrams_refused);
}

// A model of some hundreds of words over code points of every length and
// thousands of n-grams, so that shapes span many words and labels many
// lanes: random shape bits, labels and bytes changed, and both checks asked.
TEST(LoudsLmCheckTest, RandomChangesOfALargerModelGetTheSameVerdict) {
  // The fixed seed makes the generator yield the same sequence in each run, so a failure named by
  // its round number can be repeated.
  std::mt19937 random(3);
  const std::vector<std::string> pieces = {"a", "e", "n", "s", "t", "\xC3\xA9", "\xD0\xB6",
                                           "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  ModelBuilder b;
  std::vector<std::string> words;
  while (words.size() < 600) {
    std::string word;
    // One to six code points. Three draws in four take one of the first five pieces and the fourth
    // takes any of the nine, so about 89% are plain letters (3/4 + 1/4 * 5/9).
    for (uint32_t length = 1 + random() % 6; length > 0; --length) {
      // Mostly plain letters, so that whole lane groups are plain.
      word += pieces[random() % 4 == 0 ? random() % pieces.size() : random() % 5];
    }
    // A repeated word is dropped without counting, so the loop ends with 600 distinct ones.
    if (std::find(words.begin(), words.end(), word) != words.end()) continue;
    words.push_back(word);
    b.AddWord(word, Value::LogProb(-3.0f));
  }
  std::set<std::vector<std::string>> ngrams;
  for (int i = 0; i < 3000; ++i) {
    // First words come from only 60, so 3000 draws share them at about 50 each and nodes get long
    // lists of children. Every third draw adds a third word.
    std::vector<std::string> ngram = {words[random() % 60], words[random() % words.size()]};
    if (i % 3 == 0) ngram.push_back(words[random() % words.size()]);
    // The set lets each n-gram reach the builder once, even when it is drawn again.
    if (ngrams.insert(ngram).second) b.AddNgram(ngram, Value::LogProb(-1.0f));
  }
  ModelImage image;
  std::string error;
  ASSERT_TRUE(b.Build(&image, &error)) << error;
  ASSERT_GT(image.lexicon.trie.labels.size(), 1000u);
  ASSERT_GT(image.ngrams.labels.size(), 2500u);

  Tally tally;
  const std::string model = model_writer::SerializeModel(image);
  CompareChecks(model, "unchanged", &tally);
  for (int i = 0; i < 400; ++i) {
    ModelImage damaged = image;
    // Points into this round's copy, so the assignment through it below changes the model that is
    // serialized. With i % 4 the rounds go: lexicon flip, n-gram flip, lexicon swap, n-gram swap,
    // 100 of each.
    model_writer::BitVectorImage* louds =
        i % 2 == 0 ? &damaged.lexicon.trie.louds : &damaged.ngrams.louds;
    std::vector<bool> bits = BitsOf(*louds);
    // Stops one short of the last bit so that at + 1 exists for the swap.
    const size_t at = random() % (bits.size() - 1);
    if (i % 4 < 2) {
      bits[at] = !bits[at];
    } else {
      const bool bit = bits[at];
      bits[at] = bits[at + 1];
      bits[at + 1] = bit;
    }
    *louds = model_writer::MakeBitVector(bits);
    CompareChecks(model_writer::SerializeModel(damaged), "shape change " + std::to_string(i),
                  &tally);
  }
  for (int i = 0; i < 400; ++i) {
    ModelImage damaged = image;
    if (i % 2 == 0) {
      auto& labels = damaged.lexicon.trie.labels;
      // Label 0 is left alone; the cast keeps the low 8 bits of the draw.
      labels[1 + random() % (labels.size() - 1)] = static_cast<uint8_t>(random());
    } else {
      auto& labels = damaged.ngrams.labels;
      // Starts at 1 so that at - 1 exists. Only odd rounds come here: round 1 adds one to the
      // label (65535 wraps to 0), round 3 copies the label before it, round 5 takes any 16 bits.
      const size_t at = 1 + random() % (labels.size() - 1);
      // A neighbour's label, a near one, or any.
      labels[at] = i % 3 == 0 ? labels[at - 1]
                   : i % 3 == 1 ? static_cast<uint16_t>(labels[at] + 1)
                                : static_cast<uint16_t>(random());
    }
    CompareChecks(model_writer::SerializeModel(damaged), "label change " + std::to_string(i),
                  &tally);
  }
  std::string damaged = model;
  for (int i = 0; i < 400; ++i) {
    const size_t at = random() % model.size();
    // The draw may equal the byte already there, in which case this round checks the unchanged
    // model.
    damaged[at] = static_cast<char>(random());
    CompareChecks(damaged, "byte change " + std::to_string(i), &tally);
    damaged[at] = model[at];
  }
  EXPECT_GT(tally.lexicon_refused, 0);
  EXPECT_GT(tally.lexicon_checked, tally.lexicon_refused);
  EXPECT_GT(tally.ngrams_refused, 0);
  EXPECT_GT(tally.ngrams_checked, tally.ngrams_refused);
}

// Bool() runs each TEST_P with false and true. The prefix gives those tests a suite name of their
// own, apart from the plain TEST that uses the fixture's name.
INSTANTIATE_TEST_SUITE_P(Models, LoudsLmCheckTest, ::testing::Bool());

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
