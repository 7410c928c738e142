/*
 * Checks what loading accepts, what it refuses and with which log line. A builder makes a model
 * image, a test may damage the image or its bytes, and the serialised result is loaded by mapping
 * memory, mapping a file or reading a file. Most tests go through Load, which returns the result
 * and the captured error lines; a refusal is expected to leave exactly one. Others keep the model
 * object to ask it questions, above all to show that a failed load changes no answer. Mapped bytes
 * must stay in place for as long as such a model is questioned.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/testing/louds-golden.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using model_writer::MakeBitVector;
using model_writer::ModelBuilder;
using model_writer::ModelImage;
using model_writer::SerializeModel;
using model_writer::Value;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing_support::TempFile;

// The result of one load and the error lines logged during it, kept after the model itself is
// gone.
struct Outcome {
  bool ok;
  std::vector<std::string> errors;
};

enum class Path { kMapRegion, kMapFile, kRead };

// Loads the bytes along one path: mapped from memory at an odd address,
// mapped from a file, or read from a file.
Outcome Load(Path path, const std::string& bytes, LoudsLmParams params = LoudsLmParams()) {
  // Capturing starts before the model is constructed, so lines from the constructor would be
  // caught too.
  testing_support::LogCapture capture;
  LoudsLm lm(params);
  bool ok = false;
  if (path == Path::kMapRegion) {
    // The extra first byte pushes the model off the start of the buffer, so code that relied on
    // aligned fields would show up here.
    const std::string storage = "x" + bytes;
    ok = lm.Map(storage.data() + 1, bytes.size());
  } else {
    TempFile file(bytes);
    ok = path == Path::kRead
             ? lm.ReadFromFile(file.path())
             : lm.MapFromFile(file.path(), 0, static_cast<int32_t>(bytes.size()));
  }
  return {ok, capture.TextsAt(6)};
}

template <size_t N>
std::string Golden(const unsigned char (&bytes)[N]) {
  // The length is given explicitly, so a zero byte in the array does not end the string.
  return std::string(reinterpret_cast<const char*>(bytes), N);
}

// A small model with a multi-byte word, a prefix that is not a word, and
// n-grams up to order 3.
ModelBuilder SmallModel() {
  // Later tests count on this layout. The four words take term ids 4 to 7 after the reserved 0 to
  // 3, so the n-gram trie has eight unigrams. The first bytes are c, d and t, in that order, right
  // below the lexicon's root.
  ModelBuilder b;
  b.AddWord("the", Value::LogProb(-2.0f));
  b.AddWord("cat", Value::LogProb(-5.0f));
  b.AddWord("caf\xC3\xA9", Value::LogProb(-8.0f));
  b.AddWord("dog", Value::LogProb(-6.0f));
  b.AddNgram({"the", "cat"}, Value::LogProb(-1.5f));
  b.AddNgram({"<S>", "the", "cat"}, Value::LogProb(-0.5f));
  return b;
}

// Taken by value because Build works on the builder; a test can pass the same one again and get a
// fresh image.
ModelImage ImageOf(ModelBuilder builder) {
  ModelImage image;
  std::string error;
  EXPECT_TRUE(builder.Build(&image, &error)) << error;
  return image;
}

// A serialised parameter block holding just the fields that the callback sets.
std::string Params(const std::function<void(LoudsLmParams*)>& set) {
  LoudsLmParams params;
  set(&params);
  return params.SerializeAsString();
}

TEST(LoudsLmLoadTest, ValidModelsLoadAlongEveryPath) {
  const std::string one_word = Golden(golden::kOneWordModel);
  const std::string small = SerializeModel(ImageOf(SmallModel()));
  // Skipped fields and padding filled with junk change nothing.
  model_writer::SerializeOptions junk;
  junk.filler = 0xAB;
  const std::string small_junk = SerializeModel(ImageOf(SmallModel()), junk);
  for (Path path : {Path::kMapRegion, Path::kMapFile, Path::kRead}) {
    for (const std::string* bytes : {&one_word, &small, &small_junk}) {
      // The file mapping is given the length with the trailing text included, so the loader has to
      // find the model's end from its contents.
      const Outcome outcome = Load(path, *bytes + "trailing bytes are ignored");
      EXPECT_TRUE(outcome.ok);
      EXPECT_TRUE(outcome.errors.empty());
    }
  }
}

TEST(LoudsLmLoadTest, GoldenOneWordModelReadsAsBuilt) {
  const std::string bytes = Golden(golden::kOneWordModel);
  LoudsLm lm{LoudsLmParams()};
  ASSERT_TRUE(lm.Map(bytes.data(), bytes.size()));
  EXPECT_EQ(lm.max_order(), 1);
  // "a" is terminal 0, and the four reserved terms come first, so its id is 0 + 4.
  EXPECT_EQ(lm.lexicon()->GetTermId("a"), 4u);
  EXPECT_EQ(lm.lexicon()->GetTermString(4), "a");
  float log_prob = 0;
  ASSERT_TRUE(lm.lexicon()->GetTermLogProb(lm.lexicon()->FindNode("a", 1), &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -5.0f);
  // The reserved terms hold the first four unigram values, so value 4 belongs to "a" and value 0
  // to a reserved term.
  EXPECT_EQ(lm.ngram_trie()->GetValue(4), golden::kOneWordModelWordCode);
  EXPECT_EQ(lm.ngram_trie()->GetValue(0), golden::kOneWordModelReservedUnigramCode);
}

TEST(LoudsLmLoadTest, ParameterBlockReplacesOrKeepsTheGivenParameters) {
  LoudsLmParams given;
  given.set_content_version(3);
  ModelImage image = ImageOf(SmallModel());
  {
    LoudsLm lm(given);
    const std::string bytes = SerializeModel(image);
    ASSERT_TRUE(lm.Map(bytes.data(), bytes.size()));
    EXPECT_EQ(lm.params().content_version(), 3) << "an empty block keeps them";
  }
  // A block replaces them wholesale: fields it lacks take their defaults.
  image.params = Params([](LoudsLmParams* p) { p->set_backoff_logp(-2.0f); });
  LoudsLm lm(given);
  const std::string bytes = SerializeModel(image);
  ASSERT_TRUE(lm.Map(bytes.data(), bytes.size()));
  // The given 3 is gone although the block never mentions the field, which shows that the block is
  // not merged into the given parameters.
  EXPECT_EQ(lm.params().content_version(), 0);
  EXPECT_EQ(lm.params().backoff_logp(), -2.0f);
  // An unknown format version number is kept aside and the default holds.
  image.params = std::string("\x08\x05", 2);
  const std::string version5 = SerializeModel(image);
  // One mapping path and the reading path are enough here; the point is that neither treats the
  // unknown version as an error.
  for (Path path : {Path::kMapRegion, Path::kRead}) {
    EXPECT_TRUE(Load(path, version5).ok);
  }
}

TEST(LoudsLmLoadTest, HeaderAndRegionFailuresWithTheirMessages) {
  const std::string good = SerializeModel(ImageOf(SmallModel()));
  std::string wrong_magic = good;
  // Little-endian 1, which is the number the messages below quote. The explicit length keeps the
  // three zero bytes.
  wrong_magic.replace(0, 4, std::string("\x01\x00\x00\x00", 4));
  ModelImage image = ImageOf(SmallModel());
  image.params = Params([](LoudsLmParams* p) {
    p->set_format_version(LoudsLmParams::INVALID_FORMAT_VERSION);
  });
  const std::string version0 = SerializeModel(image);
  // A lone 0xFF is an unfinished varint: its top bit promises another byte, and the block ends
  // there.
  image.params = "\xFF";
  const std::string unparsable = SerializeModel(image);

  struct Case {
    const char* name;
    Path path;
    std::string bytes;
    std::string error;
  };
  // The same fault may be worded differently by path. Mapping knows the length beforehand and
  // refuses seven bytes as too short for a header, while reading notices the end when the next
  // field does not arrive.
  const Case cases[] = {
      {"magic map", Path::kMapRegion, wrong_magic, "Map failed: invalid magic number 1\n"},
      {"magic read", Path::kRead, wrong_magic, "Read failed: invalid magic number 1\n"},
      {"version 0 map", Path::kMapFile, version0, "Map failed: invalid format version 0\n"},
      {"version 0 read", Path::kRead, version0, "Read failed: invalid format version 0\n"},
      {"params map", Path::kMapRegion, unparsable, "Cannot parse params string as protobuf\n"},
      {"params read", Path::kRead, unparsable, "Cannot parse params string as protobuf\n"},
      {"7 bytes", Path::kMapRegion, good.substr(0, 7),
       "Cannot map file: length too small to contain header\n"},
      {"7-byte file", Path::kMapFile, good.substr(0, 7),
       "Cannot map file: length too small to contain header\n"},
      {"only the magic", Path::kRead, good.substr(0, 4), "Read failed: truncated model file\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Load(c.path, c.bytes);
    EXPECT_FALSE(outcome.ok) << c.name;
    // Exactly one line is allowed. Just its end is compared, so whatever the logger puts in front
    // does not matter.
    EXPECT_THAT(outcome.errors, ElementsAre(EndsWith(c.error))) << c.name;
  }
}

TEST(LoudsLmLoadTest, FileRegionsAreCheckedIn64Bits) {
  // The content is no model at all; the region is expected to be refused before any of it is
  // looked at.
  TempFile file(std::string(120, 'x'));
  struct Case {
    int32_t offset;
    int32_t length;
    std::string error;
  };
  // The file has 120 bytes, so 100 + 50 = 150 runs past the end. In 32 bits, 2147483647 + 100
  // would wrap to -2147483549 and look smaller than the file; in 64 bits the sum stays large and
  // is refused with the same message.
  const Case cases[] = {
      {100, 50, "Cannot map file: (offset + length) greater than file size\n"},
      {std::numeric_limits<int32_t>::max(), 100,
       "Cannot map file: (offset + length) greater than file size\n"},
      {-1, 50, "Cannot map file: negative offset -1\n"},
      {0, -5, "Cannot map file: length too small to contain header\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that earlier lines do not count towards the single one
    // expected.
    testing_support::LogCapture capture;
    LoudsLm lm{LoudsLmParams()};
    EXPECT_FALSE(lm.MapFromFile(file.path(), c.offset, c.length));
    EXPECT_THAT(capture.TextsAt(6), ElementsAre(EndsWith(c.error))) << c.offset;
  }
  testing_support::LogCapture capture;
  LoudsLm lm{LoudsLmParams()};
  // Both calls log into the same capture, so the two expected lines stand in the order of the
  // calls.
  EXPECT_FALSE(lm.MapFromFile("/nonexistent/model", 0, 50));
  EXPECT_FALSE(lm.ReadFromFile("/nonexistent/model"));
  EXPECT_THAT(capture.TextsAt(6),
              ElementsAre(EndsWith("Can't open file descriptor. path = /nonexistent/model\n"),
                          EndsWith("Error opening file /nonexistent/model\n")));
}

TEST(LoudsLmLoadTest, MapsARegionAtAnyOffsetInsideALargerFile) {
  const std::string model = SerializeModel(ImageOf(SmallModel()));
  // mmap takes offsets in whole pages, so a model that starts elsewhere needs an adjustment. 0
  // needs none, 13 lies inside the first page, and 4099 is three bytes into the second page where
  // pages are 4096 bytes.
  for (size_t junk_before : {size_t{0}, size_t{13}, size_t{4096 + 3}}) {
    const model_writer::Region region = model_writer::EmbedInRegion(model, junk_before, 77);
    TempFile file(region.file);
    LoudsLm lm{LoudsLmParams()};
    // The region is followed by 77 further bytes of the file, so its length has to be passed and
    // cannot be taken from the file size.
    ASSERT_TRUE(lm.MapFromFile(file.path(), region.offset, region.length)) << junk_before;
    EXPECT_EQ(lm.lexicon()->GetTermString(lm.lexicon()->GetTermId("dog")), "dog");
  }
}

TEST(LoudsLmLoadTest, EveryTruncationIsRefused) {
  const std::string bytes = SerializeModel(ImageOf(SmallModel()));
  // Starts at 8, the first length that passes the minimum for a header, and stops one byte short
  // of the whole model. Each cut therefore falls to the section checks.
  for (size_t length = 8; length < bytes.size(); ++length) {
    for (Path path : {Path::kMapRegion, Path::kRead}) {
      const Outcome outcome = Load(path, bytes.substr(0, length));
      EXPECT_FALSE(outcome.ok) << length;
      EXPECT_EQ(outcome.errors.size(), 1u) << length;
    }
  }
}

// A FIFO, a directory or a device is refused at once by both file paths,
// without waiting for a writer.
TEST(LoudsLmLoadTest, OnlyRegularFilesAreOpened) {
  // A writable array, because mkdtemp puts the generated name in place of the X's.
  char directory[] = "/tmp/louds_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/model";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each path would misbehave if opened like a model: a FIFO without a writer can block the open,
  // a directory has no bytes to read, and /dev/zero never ends.
  for (const std::string& path : {fifo, std::string(directory), std::string("/dev/zero")}) {
    testing_support::LogCapture capture;
    LoudsLm lm{LoudsLmParams()};
    EXPECT_FALSE(lm.MapFromFile(path, 0, 4096)) << path;
    EXPECT_FALSE(lm.ReadFromFile(path)) << path;
    EXPECT_THAT(capture.TextsAt(6),
                ElementsAre(EndsWith("Cannot map file: not a regular file: " + path + "\n"),
                            EndsWith("Error opening file " + path + ": not a regular file\n")));
  }
  // The FIFO goes first, since rmdir removes just empty directories.
  unlink(fifo.c_str());
  rmdir(directory);
}

// The parameter block may hold up to the limit; one byte more is refused
// before it is read.
TEST(LoudsLmLoadTest, ParameterBlockSizeIsBounded) {
  // Field 7 (a bad word): the tag, a four-byte length, then the word.
  auto block_of = [](uint64_t size) {
    // One tag byte and four length bytes come out of the total, so that the finished block has
    // exactly the requested size.
    const uint64_t word = size - 5;
    std::string block = "\x3A";
    for (int i = 0; i < 4; ++i) {
      // The length is a varint: seven bits per byte, lowest first, with the top bit set on all but
      // the last. For a block of 4194304 bytes the word has 4194299, written as FB FF FF 01.
      block.push_back(static_cast<char>(((word >> (7 * i)) & 0x7F) | (i < 3 ? 0x80 : 0)));
    }
    return block + std::string(word, 'w');
  };
  const uint64_t limit = input_limits::kMaxModelParamsBytes;
  for (const uint64_t size : {limit, limit + 1}) {
    ModelImage image = ImageOf(SmallModel());
    image.params = block_of(size);
    // Guards the arithmetic above: a block off by one would test the wrong side of the limit.
    ASSERT_EQ(image.params.size(), size);
    const std::string bytes = SerializeModel(image);
    for (Path path : {Path::kMapRegion, Path::kRead}) {
      const Outcome outcome = Load(path, bytes);
      // The limit itself is still accepted; just the size above it is refused.
      EXPECT_EQ(outcome.ok, size == limit) << size;
      if (size > limit) {
        EXPECT_THAT(outcome.errors,
                    ElementsAre(EndsWith("parameter block of 4194305 bytes is larger than the "
                                         "limit of 4194304\n")));
      }
    }
  }
}

// A load that fails leaves the model answering as after its last good load,
// along every path; a good load then replaces it.
TEST(LoudsLmLoadTest, AFailedLoadLeavesTheModelAsItWas) {
  ModelImage first_image = ImageOf(SmallModel());
  first_image.params = Params([](LoudsLmParams* p) { p->set_backoff_logp(-2.0f); });
  const std::string first = SerializeModel(first_image);
  ModelBuilder other = SmallModel();
  // "zebra" is in the second and the damaged model but not in the first, so its term id tells
  // which lexicon is answering.
  other.AddWord("zebra", Value::LogProb(-7.0f));
  ModelImage damaged_image = ImageOf(other);
  // A back-off that differs from the first model's -2, so that parameters taken over from the
  // failed load would be noticed.
  damaged_image.params = Params([](LoudsLmParams* p) { p->set_backoff_logp(-3.0f); });
  damaged_image.ngrams.values.pop_back();  // refused after the lexicon loaded
  const std::string damaged = SerializeModel(damaged_image);
  const std::string second = SerializeModel(ImageOf(other));

  // One answer from each part that a load replaces: the parameters, the lexicon and the n-gram
  // scores. The floats can be compared exactly because an untouched model repeats the same
  // computation.
  struct Answers {
    float backoff;
    uint32_t zebra;
    float cat_after_the;
    bool operator==(const Answers& o) const {
      return backoff == o.backoff && zebra == o.zebra && cat_after_the == o.cat_after_the;
    }
  };
  auto answers = [](const LoudsLm& lm) {
    Answers a{lm.params().backoff_logp(), lm.lexicon()->GetTermId("zebra"), 0.0f};
    // The context is given as term ids and the next word as text, so this answer needs the lexicon
    // and the n-gram trie to belong together.
    EXPECT_TRUE(lm.GetLogProb({static_cast<uint16_t>(lm.lexicon()->GetTermId("the"))},
                              {StringPiece("cat")}, &a.cat_after_the));
    return a;
  };
  for (Path path : {Path::kMapRegion, Path::kMapFile, Path::kRead}) {
    SCOPED_TRACE(static_cast<int>(path));
    // The byte strings and files are declared before lm, so they are destroyed after it.
    std::vector<std::string> storage;
    std::vector<std::unique_ptr<TempFile>> files;
    LoudsLm lm{LoudsLmParams()};
    // Every load keeps its bytes or its file alive until the end of the round, since the model may
    // still answer from an earlier load after a later one fails.
    auto load = [&](const std::string& bytes) {
      if (path == Path::kMapRegion) {
        storage.push_back(bytes);
        return lm.Map(storage.back().data(), bytes.size());
      }
      files.emplace_back(new TempFile(bytes));
      return path == Path::kRead
                 ? lm.ReadFromFile(files.back()->path())
                 : lm.MapFromFile(files.back()->path(), 0, static_cast<int32_t>(bytes.size()));
    };
    // Four loads follow, the first, two bad ones and the second, so push_back never has to
    // reallocate.
    storage.reserve(4);  // mapped bytes must not move
    ASSERT_TRUE(load(first));
    const Answers after_first = answers(lm);
    EXPECT_EQ(after_first.backoff, -2.0f);
    // 2 is the id of an unknown word: the first model has no "zebra".
    EXPECT_EQ(after_first.zebra, 2u);
    testing_support::LogCapture capture;
    // The first bad model fails late, with its parameters and lexicon already loaded; the second
    // is the same model cut in half.
    for (const std::string& bad : {damaged, damaged.substr(0, damaged.size() / 2)}) {
      EXPECT_FALSE(load(bad));
      // Asked after each failure, so a change made by the first cannot hide behind the second.
      EXPECT_TRUE(answers(lm) == after_first);
    }
    ASSERT_TRUE(load(second));
    // The good load after two failures does take effect: the word now has an id of its own.
    EXPECT_NE(answers(lm).zebra, 2u);
  }
}

// Each damaged model is refused with false and one ERROR line, mapped and
// read, before anything could read outside it or reach a fatal check.
TEST(LoudsLmLoadTest, DamagedModelsAreRefused) {
  ModelBuilder with_map = SmallModel();
  with_map.AddWord("unmapped", Value::LogProb(-9.0f), /*has_term_id=*/false);
  ModelBuilder with_prefixes = SmallModel();
  with_prefixes.AddPrefixValue("ca", Value::LogProb(-4.0f));
  // One word gives unigram ids 0 to 4, while the small model's lexicon needs 0 to 7. Its n-gram
  // trie is valid alone and fails just beside that lexicon.
  ModelBuilder fewer_words;
  fewer_words.AddWord("the", Value::LogProb(-2.0f));
  // The word ends on a byte that announces a second one, so its last node has no child to complete
  // the character.
  ModelBuilder dangling_lead;
  dangling_lead.AddWord("x\xC3", Value::LogProb(-2.0f));
  // Here the announcing byte does have a child, but "x" is not a continuation byte.
  ModelBuilder missing_continuation;
  missing_continuation.AddWord("\xC3x", Value::LogProb(-2.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  // The builder makes a valid structure, damage changes the image before it is serialised, and
  // error is the text expected from mapping. Where the builder's words already break a rule,
  // damage does nothing.
  struct Case {
    const char* name;
    ModelBuilder builder;
    std::function<void(ModelImage*)> damage;
    std::string error;
  };
  // Replaces the whole parameter block, so fields that the callback leaves alone take their
  // defaults.
  auto params = [](std::function<void(LoudsLmParams*)> set) {
    return [set](ModelImage* m) { m->params = Params(set); };
  };
  // Label 0 is the root's in both tries. N-gram labels 1 to 8 hold unigram ids 0 to 7, so writing
  // 8 into label 8 skips id 7. Lexicon labels 1 to 3 are c, d and t: swapping the first two breaks
  // the ascending order, and 0x80 in the third puts a continuation byte at the start of a word.
  const std::vector<Case> cases = {
      {"lexicon louds without select-1 samples", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.louds.select1.clear(); },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"lexicon terminals without select-1 samples", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.terminals.select1.clear(); },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"n-gram louds without select-0 samples", SmallModel(),
       [](ModelImage* m) { m->ngrams.louds.select0.clear(); },
       "Map failed: n-gram trie breaks the trie rules"},
      {"odd unit byte count", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.louds.units_tail = "x"; },
       "Map failed: lexicon section is truncated or malformed"},
      {"n-gram rank record", SmallModel(),
       [](ModelImage* m) { m->ngrams.louds.ranks[0].lo ^= 1; },
       "Map failed: n-gram trie section is truncated or malformed"},
      {"lexicon children out of order", SmallModel(),
       [](ModelImage* m) { std::swap(m->lexicon.trie.labels[1], m->lexicon.trie.labels[2]); },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"continuation byte where a lead byte belongs", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.labels[3] = 0x80; },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"lead byte with no continuation", dangling_lead, [](ModelImage*) {},
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"lead byte followed by a lead byte", missing_continuation, [](ModelImage*) {},
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"a lexicon label short", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.labels.pop_back(); },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"a lexicon value short", SmallModel(),
       [](ModelImage* m) { m->lexicon.trie.values.pop_back(); },
       "Map failed: lexicon trie breaks the trie or UTF-8 rules"},
      {"an n-gram value short", SmallModel(), [](ModelImage* m) { m->ngrams.values.pop_back(); },
       "Map failed: n-gram trie breaks the trie rules"},
      {"unigram ids skip one", SmallModel(),
       [](ModelImage* m) { m->ngrams.labels[8] = 8; },
       "Map failed: n-gram trie breaks the trie rules"},
      {"n-gram label without a unigram", SmallModel(),
       [](ModelImage* m) { m->ngrams.labels.back() = 60000; },
       "Map failed: n-gram trie breaks the trie rules"},
      {"n-gram terminals mark the root", SmallModel(),
       [](ModelImage* m) {
         // The three changes belong together. Every node becomes a terminal, the root included,
         // and one value is added because there is now one terminal more. The counts still agree,
         // which leaves the marked root as the fault.
         m->ngrams.has_explicit_terminals = 1;
         m->ngrams.terminals = MakeBitVector(std::vector<bool>(m->ngrams.labels.size(), true));
         m->ngrams.values.push_back(0);
       },
       "Map failed: n-gram trie breaks the trie rules"},
      {"unigrams short of the lexicon's ids", SmallModel(),
       [&fewer_words](ModelImage* m) { m->ngrams = ImageOf(fewer_words).ngrams; },
       "Map failed: n-gram unigrams do not cover the lexicon's term ids"},
      {"term-id map a bit long", with_map,
       [](ModelImage* m) {
         // Nine set bits against a lexicon of five words, four of which have an id.
         m->lexicon.term_id_map = MakeBitVector(std::vector<bool>(9, true));
       },
       "Map failed: term-id map does not match the words"},
      {"term-id count past the mapped words", with_map,
       [](ModelImage* m) { m->lexicon.num_term_ids += 1; },
       "Map failed: term-id map does not match the words"},
      {"term-id map without select-1 samples", with_map,
       [](ModelImage* m) { m->lexicon.term_id_map.select1.clear(); },
       "Map failed: term-id map does not match the words"},
      {"a prefix value short", with_prefixes,
       [](ModelImage* m) { m->lexicon.prefix_logps.pop_back(); },
       "Map failed: prefix values do not match their bits"},
      {"negative lexicon range", SmallModel(), [](ModelImage* m) { m->lexicon.range = -1.0f; },
       "Map failed: invalid lexicon quantizer range -1"},
      {"infinite lexicon range", SmallModel(), [inf](ModelImage* m) { m->lexicon.range = inf; },
       "Map failed: invalid lexicon quantizer range inf"},
      {"NaN lexicon range", SmallModel(), [nan](ModelImage* m) { m->lexicon.range = nan; },
       "Map failed: invalid lexicon quantizer range nan"},
      {"negative quantizer max", SmallModel(),
       params([](LoudsLmParams* p) { p->set_quantizer_max(-25.0f); }),
       "Map failed: invalid quantizer max -25"},
      {"NaN quantizer max", SmallModel(),
       params([nan](LoudsLmParams* p) { p->set_quantizer_max(nan); }),
       "Map failed: invalid quantizer max nan"},
      {"NaN back-off", SmallModel(), params([nan](LoudsLmParams* p) { p->set_backoff_logp(nan); }),
       "Map failed: invalid backoff logp nan"},
      {"infinite capitalisation penalty", SmallModel(),
       params([inf](LoudsLmParams* p) { p->set_capitalization_penalty(-inf); }),
       "Map failed: invalid capitalization penalty -inf"},
      {"maximum order 0", SmallModel(), [](ModelImage* m) { m->max_order = 0; },
       "Map failed: invalid maximum order 0"},
      {"maximum order 2^31", SmallModel(), [](ModelImage* m) { m->max_order = 0x80000000u; },
       "Map failed: invalid maximum order 2147483648"},
  };
  for (const Case& c : cases) {
    ModelImage image = ImageOf(c.builder);
    // The damage comes before serialising, so the bytes are laid out in full and just the damaged
    // field is wrong.
    c.damage(&image);
    const std::string bytes = SerializeModel(image);
    const Outcome mapped = Load(Path::kMapRegion, bytes);
    EXPECT_FALSE(mapped.ok) << c.name;
    // Mapping must give the exact reason, so a model refused by a different check than the
    // intended one fails the test.
    EXPECT_THAT(mapped.errors, ElementsAre(EndsWith(c.error + "\n"))) << c.name;
    const Outcome read = Load(Path::kRead, bytes);
    EXPECT_FALSE(read.ok) << c.name;
    // Reading words its messages differently, so just the number of lines is checked: one, with no
    // second report from an outer caller.
    EXPECT_EQ(read.errors.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
