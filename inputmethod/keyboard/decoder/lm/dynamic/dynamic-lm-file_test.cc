// The model file: its bytes, loading that trusts nothing, and saving that
// never loses the previous file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/testing/dynamic-lm-testing.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"
#include "testing/file_bytes.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

using ::keyboard::lm::TrieMap;
using ::keyboard::lm::TrieMapLexicon;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing_support::ReadFile;
using ::testing_support::TempDir;
using ::testing_support::WriteFile;
using testing::Snapshot;

constexpr int kError = 6;
// Two big-endian 32-bit numbers, as the messages in HeaderFaults show: the first four bytes are
// the magic number, the last four the version code. The array also holds the literal's closing
// zero byte, so its users pass the length 8 themselves.
const char kHeader[] = "\x9B\xC1\x3A\xFE\x05\x2F\xAD\x3D";

// The first argument is the highest n-gram order and the third the vocabulary limit; the mutation
// test rebuilds a model from the getters of the same two values.
std::unique_ptr<DynamicLm> NewModel() { return std::unique_ptr<DynamicLm>(new DynamicLm(3, -10.0f, 1000)); }

std::string BigEndian32(uint32_t value) {
  // The braces build the string from four chars, so zero bytes are kept and the length is 4
  // whatever the value: 135 gives 00 00 00 87.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

uint32_t ReadBigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The cast to uint8_t matters where char is signed: a byte 0x87 would widen to 0xFFFFFF87 and
  // the OR would wipe out the bytes read before it. The caller must make sure that at + 4 does not
  // pass the end of the string.
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

const std::vector<std::string>& Words() {
  // These are the words whose answers Snapshot compares. Every word that Teach uses is here, so a
  // new word in Teach has to be added too or its loss in a file would go unnoticed.
  static const std::vector<std::string> words = {
      "the", "cat", "sat", "on", "mat", "caf\xC3\xA9", "\xE6\x97\xA5", "a", "at", "ate", "<S>"};
  return words;
}

// A small model with words, bigrams and trigrams, counts and timestamps.
void Teach(DynamicLm* lm) {
  lm->AddOrIncrementTerm("the", "<S>", 3, 10);
  lm->AddOrIncrementTerm("cat", "<S> the", 2, 11);
  lm->AddOrIncrementTerm("sat", "the cat", 1, 12);
  lm->AddOrIncrementTerm("on", "cat sat", 1, 13);
  lm->AddOrIncrementTerm("the", "sat on", 1, 14);
  // The negative timestamp checks that the sign survives the file.
  lm->AddOrIncrementTerm("mat", "on the", 1, -3);
  lm->AddOrIncrementTerm("caf\xC3\xA9", "", 4, 60);
  lm->AddOrIncrementTerm("\xE6\x97\xA5", "caf\xC3\xA9", 1, 61);
  lm->SetNgramCount("ate", "cat", 2, 62);
  lm->AddOrIncrementTerm("a", "", 1, 1);
  lm->AddOrIncrementTerm("at", "a", 1, 1);
  // Takes back the count given to "a" two calls earlier, after "at" was learned in the context
  // "a". The file must therefore carry the state left by a decrement, not just by growth.
  lm->AddOrIncrementTerm("a", "", -1, 2);
}

std::string Saved(DynamicLm* lm, const TempDir& dir, const std::string& name = "saved.dlm") {
  // EXPECT, because ASSERT can't be used in a function that returns a value; after a failed save
  // the caller still gets whatever ReadFile returns.
  EXPECT_TRUE(lm->Save(dir.File(name)));
  return ReadFile(dir.File(name));
}

TEST(DynamicLmFileTest, AnEmptyModelIs286Bytes) {
  TempDir dir;
  std::unique_ptr<DynamicLm> lm = NewModel();
  const std::string bytes = Saved(lm.get(), dir);
  // An empty trie takes 135 bytes: 128 fixed ones and one 7-byte entry, the root. With its 4-byte
  // length a block is 139 bytes, and 8 + 2 * 139 gives the 286 of the test's name.
  const std::string block = BigEndian32(135) + std::string(135, '\0');
  EXPECT_EQ(bytes, std::string(kHeader, 8) + block + block);
  EXPECT_EQ(bytes.size(), 286u);
  EXPECT_THAT(dir.Names(), ElementsAre("saved.dlm"));

  std::unique_ptr<DynamicLm> loaded = NewModel();
  ASSERT_TRUE(loaded->Load(dir.File("saved.dlm")));
  EXPECT_EQ(loaded->vocabulary_size(), 0);
  EXPECT_EQ(loaded->AddOrIncrementTerm("first", "", 1, 1), 1);
  // Learned words get ids from 4 up, and the first word after loading an empty file starts there
  // as well. The damaged-file cases and the removal step of the mutation test rely on this
  // boundary.
  EXPECT_EQ(loaded->dynamic_lexicon()->trie_map_lexicon()->GetTermId("first"), 4u);
  // The mapping is private: the file does not change.
  EXPECT_EQ(ReadFile(dir.File("saved.dlm")), bytes);
}

TEST(DynamicLmFileTest, SaveLoadSaveChangesNothing) {
  TempDir dir;
  std::unique_ptr<DynamicLm> lm = NewModel();
  Teach(lm.get());
  const std::string first = Saved(lm.get(), dir, "first.dlm");
  std::unique_ptr<DynamicLm> loaded = NewModel();
  ASSERT_TRUE(loaded->Load(dir.File("first.dlm")));
  // Equal bytes are a stronger demand than equal answers: loading must keep the layout of both
  // tries, not just their content. The Snapshot comparison below then covers the answers.
  EXPECT_EQ(Saved(loaded.get(), dir, "second.dlm"), first);
  EXPECT_EQ(Snapshot(loaded.get(), Words()), Snapshot(lm.get(), Words()));

  // Changes to a loaded model, in its mapping and its extensions, are saved.
  for (DynamicLm* model : {lm.get(), loaded.get()}) {
    // Both models get the same three edits: a count raised, a count lowered and a new word. The
    // one that never left memory serves as the reference for the one that went through two files.
    model->AddOrIncrementTerm("mat", "the", 5, 70);
    model->AddOrIncrementTerm("sat", "", -1, 71);
    model->AddOrIncrementTerm("dog", "the", 1, 72);
  }
  const std::string changed = Saved(loaded.get(), dir, "third.dlm");
  std::unique_ptr<DynamicLm> reloaded = NewModel();
  ASSERT_TRUE(reloaded->Load(dir.File("third.dlm")));
  std::vector<std::string> words = Words();
  words.push_back("dog");
  EXPECT_EQ(Snapshot(reloaded.get(), words), Snapshot(lm.get(), words));
  // The edits went to the loaded model's private mapping and then into third.dlm, so the file it
  // was mapped from must still have its old bytes.
  EXPECT_EQ(ReadFile(dir.File("first.dlm")), first);
}

TEST(DynamicLmFileTest, ExtraBytesAreIgnoredAndDroppedByTheNextSave) {
  TempDir dir;
  std::unique_ptr<DynamicLm> lm = NewModel();
  Teach(lm.get());
  const std::string bytes = Saved(lm.get(), dir);
  WriteFile(dir.File("extra.dlm"), bytes + "trailing bytes");
  std::unique_ptr<DynamicLm> loaded = NewModel();
  ASSERT_TRUE(loaded->Load(dir.File("extra.dlm")));
  // Saves over the very file the model is mapped from. That works because the new content is
  // written under a temporary name and renamed into place: the mapping keeps the old file alive
  // until it is released.
  EXPECT_EQ(Saved(loaded.get(), dir, "extra.dlm"), bytes);
}

TEST(DynamicLmFileTest, ALongerOldTemporaryFileLeavesNoTrace) {
  TempDir dir;
  // 5000 bytes is far more than the 286 of an empty model, so a save that reopened this file
  // without emptying it would leave a tail of x behind.
  WriteFile(dir.File("model.dlm.tmp"), std::string(5000, 'x'));
  std::unique_ptr<DynamicLm> lm = NewModel();
  EXPECT_EQ(Saved(lm.get(), dir, "model.dlm").size(), 286u);
  EXPECT_THAT(dir.Names(), ElementsAre("model.dlm"));
}

// What the user typed is readable by the owner only, whatever the umask.
// Also when a temporary file readable by all was left over at its name.
TEST(DynamicLmFileTest, ASavedModelIsPrivate) {
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "leftover temporary file" : "fresh");
    TempDir dir;
    const std::string path = dir.File("model.dlm");
    if (leftover) {
      const int fd = open((path + ".tmp").c_str(), O_WRONLY | O_CREAT, 0666);
      ASSERT_GE(fd, 0);
      // The mode given to open is cut down by the umask, so fchmod is needed to make the leftover
      // really readable by all.
      ASSERT_EQ(fchmod(fd, 0666), 0);
      close(fd);
    }
    std::unique_ptr<DynamicLm> lm = NewModel();
    // With a umask of 0 nothing strips permission bits on behalf of the save, so 0600 must come
    // from the save itself. The umask belongs to the whole process, hence it is put back before
    // the first ASSERT can leave the test.
    const mode_t old_mask = umask(0);
    const bool saved = lm->Save(path);
    umask(old_mask);
    ASSERT_TRUE(saved);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky bits,
    // which must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST(DynamicLmFileTest, LoadIsRefusedOnAModelThatHoldsAFile) {
  TempDir dir;
  std::unique_ptr<DynamicLm> lm = NewModel();
  Teach(lm.get());
  Saved(lm.get(), dir);
  std::unique_ptr<DynamicLm> loaded = NewModel();
  ASSERT_TRUE(loaded->Load(dir.File("saved.dlm")));
  // Taken before the second load, to show that the refusal leaves the words and counts already
  // held untouched.
  const std::string before = Snapshot(loaded.get(), Words());
  testing_support::LogCapture log;
  EXPECT_FALSE(loaded->Load(dir.File("saved.dlm")));
  EXPECT_THAT(log.TextsAt(kError), ElementsAre(HasSubstr("the model already holds a file")));
  EXPECT_EQ(Snapshot(loaded.get(), Words()), before);
}

TEST(DynamicLmFileTest, HeaderFaults) {
  TempDir dir;
  const std::string header(kHeader, 8);
  struct Case {
    std::string bytes;
    std::string message;
  };
  std::vector<Case> cases;
  // Runs up to and including 8: a complete header with nothing behind it still counts as too
  // small. From 9 bytes on the header is accepted, and the lexicon reader complains while its
  // 4-byte length is incomplete.
  for (size_t n = 0; n <= 8; ++n) {
    cases.push_back({header.substr(0, n), "Cannot read DynamicLm, buffer too small."});
  }
  for (size_t n = 9; n <= 11; ++n) {
    cases.push_back({header + std::string(n - 8, '\0'), "Cannot read TrieMapLexicon, buffer too small."});
  }
  const std::string path = dir.File("bad.dlm");
  // The message prints the four magic bytes as one decimal number: 0x9BC13AFF is 2613132031. The
  // eight zero bytes at the end make the file 16 bytes long, so that the size check passes and the
  // magic number is what gets refused. The next case does the same for the version code, where
  // 0x052FAD3E is 87010622.
  cases.push_back({"\x9B\xC1\x3A\xFF" + header.substr(4) + std::string(8, '\0'),
                   "Cannot load dynamic lm from " + path + ", invalid magic number: 2613132031"});
  cases.push_back({header.substr(0, 7) + "\x3E" + std::string(8, '\0'),
                   "Cannot load dynamic lm from " + path + ", unsupported version code: 87010622"});
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    testing_support::LogCapture log;
    std::unique_ptr<DynamicLm> lm = NewModel();
    EXPECT_FALSE(lm->Load(path)) << c.bytes.size();
    EXPECT_THAT(log.TextsAt(kError), ElementsAre(HasSubstr(c.message))) << c.bytes.size();
  }
  testing_support::LogCapture log;
  std::unique_ptr<DynamicLm> lm = NewModel();
  // A file that does not exist is not treated as damage: Load returns false without a log record
  // of any level.
  EXPECT_FALSE(lm->Load(dir.File("missing.dlm")));
  EXPECT_THAT(log.records(), IsEmpty());
}

// A file made of the header and two hand-built tries.
std::string FileOf(const TrieMap& lexicon, const TrieMap& ngrams) {
  // The lexicon must come first, since the loader tells the two blocks apart only by their order.
  return std::string(kHeader, 8) + ::keyboard::lm::testing::StoredBlock(lexicon) +
         ::keyboard::lm::testing::StoredBlock(ngrams);
}

// Every damaged file is refused with one ERROR line, and the model stays
// empty and usable.
TEST(DynamicLmFileTest, DamagedFilesAreRefused) {
  TempDir dir;
  std::unique_ptr<DynamicLm> source = NewModel();
  Teach(source.get());
  const std::string good = Saved(source.get(), dir);
  // The layout is header (8), lexicon length (4), lexicon (n1), n-gram length (4), n-grams (n2).
  // So the lexicon starts at 12, the second length stands at 12 + n1 and its block at 16 + n1. For
  // an empty model that is 12, 147 and 151.
  const uint32_t n1 = ReadBigEndian32(good, 8);
  const size_t second = 12 + n1;
  const uint32_t n2 = ReadBigEndian32(good, second);
  ASSERT_EQ(good.size(), 16 + n1 + n2);

  std::vector<std::pair<std::string, std::string>> cases;
  // Cuts the file at every possible length, from empty to one byte short, so each field and each
  // trie entry is broken off once at every position.
  for (size_t n = 0; n < good.size(); ++n) cases.emplace_back("truncated", good.substr(0, n));
  // Overwrites bytes in a copy without changing its size, so a refusal can't come from the file's
  // length alone.
  auto patched = [&good](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // 0 and 7 are less than the 128 fixed bytes. n1 - 7 and n1 + 7 are off by one whole entry: the
  // length still has a valid form, but the second block is then looked for in the wrong place. n1
  // + 1 ends inside an entry, and the last value reaches far past the file.
  for (const uint32_t length : {0u, 7u, n1 - 7, n1 + 7, n1 + 1, 0xFFFFFFFFu}) {
    cases.emplace_back("lexicon length", patched(8, BigEndian32(length)));
  }
  // 134 is one byte short of the smallest trie. With n2 - 7 the file merely seems to have 7 extra
  // bytes, which are ignored elsewhere, so the refusal must come from entries that no longer fit
  // the shortened block. n2 + 1 runs one byte past the end of the file.
  for (const uint32_t length : {0u, 134u, n2 - 7, n2 + 1, 0x80000000u}) {
    cases.emplace_back("n-gram length", patched(second, BigEndian32(length)));
  }
  // The root entry's table at an index past the block, then at itself.
  cases.emplace_back("out of range", patched(12 + 128 + 4, "\x3F\xFF\xFF"));
  // 12 is where the lexicon starts in the file and 128 skips its fixed bytes, which leads to the
  // root, entry 0. Offset 4 reaches the last three of its seven bytes, and three zeros there make
  // the root its own child. Following the links without a check would not end.
  cases.emplace_back("cycle", patched(12 + 128 + 4, std::string(3, '\0')));
  cases.emplace_back("n-gram cycle", patched(second + 4 + 128 + 4, std::string(3, '\0')));
  // A free list whose head names a reachable entry.
  cases.emplace_back("free list", patched(12 + 3, std::string("\0\0\1", 3)));

  const uint32_t kParent = TrieMapLexicon::kParentRecordKey;
  // A valid n-gram block for the lexicon cases below, so that the hand-built lexicon is the one
  // thing that can be refused.
  TrieMap empty;
  {
    TrieMap lexicon;
    // Two one-letter words share id 4, so an n-gram with that id could not be traced back to a
    // single word.
    lexicon.Put('a', 4, 0, 0);
    lexicon.Put('b', 4, 0, 0);
    cases.emplace_back("duplicate ids", FileOf(lexicon, empty));
  }
  {
    TrieMap lexicon;
    lexicon.Put('a', 2, 0, 0);
    const int32_t level = lexicon.GetNextLevel('a', 0);
    // The record names 'q' as the letter above this level, while the level hangs under 'a'.
    // Spelling a word from its last letter upwards would give "qb" instead of "ab".
    lexicon.Put(kParent, 0, 'q', level);
    lexicon.Put('b', 4, 0, level);
    cases.emplace_back("bad parent record", FileOf(lexicon, empty));
  }
  {
    TrieMap lexicon;
    lexicon.Put('a', 2, 0, 0);
    lexicon.Put('b', 4, 0, lexicon.GetNextLevel('a', 0));
    cases.emplace_back("no parent record", FileOf(lexicon, empty));
  }
  {
    TrieMap lexicon;
    lexicon.Put('a', 1, 0, 0);
    cases.emplace_back("reserved id", FileOf(lexicon, empty));
  }
  {
    TrieMap lexicon;
    lexicon.Put('a', 4, 0, 0);
    TrieMap ngrams;
    // The lexicon knows id 4 alone. Id 2 below it refuses the whole file, whereas id 9 in
    // NgramsOfIdsWithoutAWordAreDroppedAtLoad, just as absent from its lexicon, is dropped and the
    // rest is kept. The loader treats the two ranges of ids differently, and both tests have to
    // hold after a change.
    ngrams.Put(4, 1, 1, 0);
    ngrams.Put(2, 1, 1, ngrams.GetNextLevel(4, 0));
    cases.emplace_back("unknown id in an n-gram", FileOf(lexicon, ngrams));
  }

  const std::string path = dir.File("damaged.dlm");
  for (const auto& c : cases) {
    WriteFile(path, c.second);
    std::unique_ptr<DynamicLm> lm = NewModel();
    testing_support::LogCapture log;
    EXPECT_FALSE(lm->Load(path)) << c.first << " " << c.second.size();
    // Exactly one line per file: a reader that reports a fault and a caller that reports it again
    // would fail here.
    EXPECT_EQ(log.TextsAt(kError).size(), 1u) << c.first << " " << c.second.size();
    EXPECT_EQ(lm->vocabulary_size(), 0);
    EXPECT_EQ(lm->AddOrIncrementTerm("still", "", 1, 1), 1);
  }
}

TEST(DynamicLmFileTest, NgramsOfIdsWithoutAWordAreDroppedAtLoad) {
  TempDir dir;
  TrieMap lexicon;
  lexicon.Put('a', 4, 0, 0);
  TrieMap ngrams;
  ngrams.Put(4, 1, 3, 0);
  // Id 9 has no word and occurs twice, below id 4 with count 2 and at the top level with count 5.
  // It is reported as one term id, and both entries must go, which leaves a total of 3, the count
  // of id 4.
  ngrams.Put(9, 1, 2, ngrams.GetNextLevel(4, 0));
  ngrams.Put(9, 1, 5, 0);
  WriteFile(dir.File("orphans.dlm"), FileOf(lexicon, ngrams));
  std::unique_ptr<DynamicLm> lm = NewModel();
  testing_support::LogCapture log;
  ASSERT_TRUE(lm->Load(dir.File("orphans.dlm")));
  EXPECT_THAT(log.TextsAt(5), ElementsAre(HasSubstr("Dropped the n-grams of 1 term ids")));
  EXPECT_EQ(lm->trie_map_lm()->total_count(), 3);
  std::vector<uint32_t> ids;
  lm->trie_map_lm()->CollectTermIds(&ids);
  EXPECT_THAT(ids, ElementsAre(4u));
}

// The empty model's file with one block stretched by zero entries to the
// given length; the zeros are a hole, so the file costs no disk.
void WriteStretchedModel(const std::string& path, bool lexicon, uint32_t length) {
  const std::string trie = std::string(135, '\0');
  const std::string empty_block = BigEndian32(135) + trie;
  const std::string stretched = BigEndian32(length) + trie;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string head = std::string(kHeader, 8) + (lexicon ? stretched : empty_block);
  const std::string tail = lexicon ? empty_block : stretched;
  // Where the second block starts: after the header, a length field and the stretched lexicon, or
  // after the header and one 139-byte empty block, at 147. The pwrite there leaves the hole of a
  // stretched lexicon by itself; a stretched n-gram block ends in its hole, so ftruncate has to
  // extend the file to its full length.
  const off_t tail_at = lexicon ? 12 + static_cast<off_t>(length) : 8 + 139;
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), tail_at), static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(ftruncate(fd, lexicon ? tail_at + 139 : tail_at + 4 + static_cast<off_t>(length)), 0);
  ASSERT_EQ(close(fd), 0);
}

// A block larger than any trie holds is damage, refused before its entries
// are read; the largest one a trie holds loads, and learns nothing more.
TEST(DynamicLmFileTest, BlocksOverTheLargestTrieAreRefused) {
  TempDir dir;
  const std::string path = dir.File("stretched.dlm");
  // Rounds down to whole 7-byte entries. With the limit of 58720249 given in the message below,
  // (58720249 - 128) / 7 is 8388588 entries, so the largest block has 58720244 bytes. One entry
  // more makes 58720251, the size that is refused.
  const uint32_t largest = 128 + 7 * ((TrieMap::kMaxBufferSize - 128) / 7);
  for (const bool lexicon : {true, false}) {
    for (const uint32_t length : {largest, largest + 7}) {
      WriteStretchedModel(path, lexicon, length);
      std::unique_ptr<DynamicLm> lm = NewModel();
      testing_support::LogCapture log;
      DynamicLmFileCheck check;
      const bool loaded = lm->Load(path, &check);
      EXPECT_EQ(loaded, length == largest) << lexicon << " " << length;
      if (loaded) {
        EXPECT_EQ(check.outcome, DynamicLmFileCheck::kLoaded);
        // A return of 0 means that nothing was learned: the block is already at its maximum, so
        // not even moving the store could make room for another entry.
        EXPECT_EQ(lm->AddOrIncrementTerm("word", "", 1, 1), 0);
        EXPECT_THAT(log.TextsAt(kError), ElementsAre(HasSubstr("Dynamic LM storage is full")));
      } else {
        EXPECT_EQ(check.outcome, DynamicLmFileCheck::kDamaged);
        EXPECT_THAT(log.TextsAt(kError),
                    ElementsAre(HasSubstr("Damaged TrieMap buffer: its size 58720251 is over the "
                                          "largest a trie holds, 58720249.")));
      }
    }
  }
  // No model the system writes comes near 2 GiB: such a file is damage too.
  ASSERT_EQ(truncate(path.c_str(), 0x80000000LL), 0);
  // The file still has the oversized n-gram block of the last round in it, yet the single line
  // expected is about the file's size. The size must therefore be checked before any block is
  // read, and exactly 2 GiB is already refused.
  std::unique_ptr<DynamicLm> lm = NewModel();
  testing_support::LogCapture log;
  DynamicLmFileCheck check;
  EXPECT_FALSE(lm->Load(path, &check));
  EXPECT_EQ(check.outcome, DynamicLmFileCheck::kDamaged);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(::testing::EndsWith("Cannot load dynamic lm from " + path +
                                              ", its size 2147483648 is 2 GiB or more\n")));
}

// A loaded model's stores may add only 0x100000 bytes each to the file's;
// a store running low moves into memory of its own and learning goes on.
TEST(DynamicLmFileTest, ALoadedModelLearnsPastWhatItsFileMayAdd) {
  TempDir dir;
  std::unique_ptr<DynamicLm> empty = NewModel();
  Saved(empty.get(), dir);
  // The huge vocabulary limit keeps the many words of the loop far below it.
  std::unique_ptr<DynamicLm> lm(new DynamicLm(3, -10.0f, 1e9f));
  ASSERT_TRUE(lm->Load(dir.File("saved.dlm")));
  testing_support::LogCapture log;
  std::vector<std::string> sample;
  std::string previous = "start";
  // Runs until the lexicon is three times as large as what a loaded file may add, so it must have
  // moved out of the mapping on the way. Each word follows the one before it, which makes the
  // n-gram store grow along with the lexicon.
  for (int i = 0; lm->dynamic_lexicon()->trie_map_lexicon()->trie().buffer().tail_position() <
                      3 * 0x100000;
       ++i) {
    const std::string word = "word" + std::to_string(i);
    ASSERT_EQ(lm->AddOrIncrementTerm(word, previous, 1, i), 1) << word;
    // Comparing every word would be slow; every 997th (word0, word997, word1994 and so on) still
    // takes samples from before and after the move.
    if (i % 997 == 0) sample.push_back(word);
    previous = word;
  }
  EXPECT_GT(lm->trie_map_lm()->trie().buffer().tail_position(), 0x100000);
  EXPECT_THAT(log.TextsAt(kError), IsEmpty());
  ASSERT_TRUE(lm->Save(dir.File("big.dlm")));
  std::unique_ptr<DynamicLm> reloaded(new DynamicLm(3, -10.0f, 1e9f));
  ASSERT_TRUE(reloaded->Load(dir.File("big.dlm")));
  EXPECT_EQ(reloaded->vocabulary_size(), lm->vocabulary_size());
  EXPECT_EQ(Snapshot(reloaded.get(), sample, false), Snapshot(lm.get(), sample, false));
}

// What does not fit even then is refused whole, and one ERROR line says so.
TEST(DynamicLmFileTest, AWordTooLongForTheRoomLeftIsRefusedWhole) {
  TempDir dir;
  std::unique_ptr<DynamicLm> empty = NewModel();
  Saved(empty.get(), dir);
  std::unique_ptr<DynamicLm> lm = NewModel();
  ASSERT_TRUE(lm->Load(dir.File("saved.dlm")));
  testing_support::LogCapture log;
  // At one 7-byte entry or more per letter, such a word needs at least 1,400,000 bytes, while
  // 0x100000 is 1,048,576. Two different words are refused but a single ERROR line is expected, so
  // the message is not repeated for each refusal.
  for (const char letter : {'a', 'b'}) {
    EXPECT_EQ(lm->AddOrIncrementTerm(std::string(200000, letter), "", 1, 1), 0);
  }
  EXPECT_THAT(log.TextsAt(kError), ElementsAre(HasSubstr("Dynamic LM storage is full")));
  EXPECT_EQ(lm->vocabulary_size(), 0);
  // No letters of the refused words may stay behind at the top of the trie. The short word after
  // it shows that a refusal does not stop later learning.
  EXPECT_EQ(lm->dynamic_lexicon()->trie_map_lexicon()->CountChildren(0), 0);
  EXPECT_EQ(lm->AddOrIncrementTerm("short", "", 1, 1), 1);
}

// Fault injection: each system call of a save can be made to fail.
struct Faults {
  int fail_open = -1;   // the n-th open: 0 the temporary file, 1 the directory
  int fail_fsync = -1;  // 0 the temporary file, 1 the directory
  int fail_write = -1;  // the n-th write into the stream
  bool fail_fdopen = false;
  bool fail_fflush = false;
  bool fail_fclose = false;
  bool fail_rename = false;
  // Each operation compares its counter with the matching fail_ field and then raises it. Counting
  // starts at 0, so the default -1 matches no call. The counters go on across saves, so each save
  // under test needs a fresh Faults.
  int opens = 0;
  int fsyncs = 0;
  int writes = 0;
};
// The operations below have no state of their own and find their faults here. It must point to a
// live Faults whenever a model using kFaultyOps saves, as they read it without a null check.
Faults* g_faults = nullptr;

ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
  if (g_faults->writes++ == g_faults->fail_write) {
    errno = ENOSPC;
    return -1;
  }
  // The cookie is the descriptor itself, carried in a pointer-sized value, so there is nothing to
  // allocate or free; CookieClose closes it when the stream is closed.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  // write may take fewer bytes than asked, so the rest is sent again; otherwise a short write
  // would look like an injected fault.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int CookieClose(void* cookie) { return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

// The entries are matched by position, so their order must follow the members of DynamicLmFileOps.
// close and remove have no fault: a failing save needs them to clean up, and the tests check that
// it did.
const DynamicLmFileOps kFaultyOps = {
    [](const char* path, int flags, mode_t mode) {
      if (g_faults->opens++ == g_faults->fail_open) {
        errno = EACCES;
        return -1;
      }
      return DynamicLmFileOps::System().open(path, flags, mode);
    },
    [](int fd, const char* mode) -> FILE* {
      if (g_faults->fail_fdopen) {
        errno = ENOMEM;
        return nullptr;
      }
      // Unbuffered, so that every write of the save reaches CookieWrite.
      cookie_io_functions_t io = {nullptr, CookieWrite, nullptr, CookieClose};
      FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), mode, io);
      if (stream != nullptr) setvbuf(stream, nullptr, _IONBF, 0);
      return stream;
    },
    [](int fd) { return DynamicLmFileOps::System().close(fd); },
    [](FILE* stream) {
      if (!g_faults->fail_fflush) return fflush(stream);
      errno = EIO;
      return EOF;
    },
    [](int fd) {
      if (g_faults->fsyncs++ == g_faults->fail_fsync) {
        errno = EIO;
        return -1;
      }
      return DynamicLmFileOps::System().fsync(fd);
    },
    [](FILE* stream) {
      // The stream is really closed before the fault is reported, so no descriptor leaks and the
      // file can still be removed.
      const int result = fclose(stream);
      if (!g_faults->fail_fclose) return result;
      errno = EDQUOT;
      return EOF;
    },
    [](const char* from, const char* to) {
      if (g_faults->fail_rename) {
        errno = EXDEV;
        return -1;
      }
      return DynamicLmFileOps::System().rename(from, to);
    },
    [](const char* path) { return DynamicLmFileOps::System().remove(path); },
};

// Each test starts with a small model on disk and a larger one in memory that was loaded from that
// file and then taught more. A failed save must leave the first one readable, byte for byte.
class SaveFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old file, and a bigger model to save over it.
    std::unique_ptr<DynamicLm> old = NewModel();
    old->AddOrIncrementTerm("old", "", 1, 1);
    old_bytes_ = Saved(old.get(), dir_, "model.dlm");
    old_snapshot_ = Snapshot(old.get(), Words());
    lm_ = NewModel();
    ASSERT_TRUE(lm_->Load(dir_.File("model.dlm")));
    Teach(lm_.get());
    // From here on, saving lm_ needs g_faults to be set, or other file operations to be installed
    // as AFullDisk does.
    lm_->set_file_ops_for_testing(&kFaultyOps);
  }

  // Saves with the faults; the ERROR lines are the given ones (each with
  // its newline), and the old file must be whole and alone.
  void ExpectFailedSave(const Faults& faults, const std::string& context,
                        const std::vector<std::string>& lines) {
    // Works on a copy, so the counters start as the caller set them and the caller's Faults stays
    // unchanged.
    Faults active = faults;
    g_faults = &active;
    testing_support::LogCapture log;
    EXPECT_FALSE(lm_->Save(dir_.File("model.dlm"))) << context;
    g_faults = nullptr;
    std::vector<::testing::Matcher<std::string>> ends;
    for (const std::string& line : lines) ends.push_back(::testing::EndsWith(line + "\n"));
    EXPECT_THAT(log.TextsAt(kError), ::testing::ElementsAreArray(ends)) << context;
    EXPECT_THAT(dir_.Names(), ElementsAre("model.dlm")) << context;
    EXPECT_EQ(ReadFile(dir_.File("model.dlm")), old_bytes_) << context;
    // A new model has the normal file operations, so this load is not touched by the faults.
    std::unique_ptr<DynamicLm> reloaded = NewModel();
    ASSERT_TRUE(reloaded->Load(dir_.File("model.dlm"))) << context;
    EXPECT_EQ(Snapshot(reloaded.get(), Words()), old_snapshot_) << context;
  }

  TempDir dir_;
  std::string old_bytes_;
  // Initialized from dir_, so it must be declared after it: members are set up in the order of
  // their declaration.
  const std::string tmp_ = dir_.File("model.dlm.tmp");
  std::string old_snapshot_;
  std::unique_ptr<DynamicLm> lm_;
};

TEST_F(SaveFaultTest, EveryWriteFailure) {
  // A clean run counts the writes of a save.
  Faults counting;
  g_faults = &counting;
  const std::string target = dir_.File("count.dlm");
  // SaveToFile writes straight to the given path, without a temporary file. Its bytes are kept as
  // the expected result of a full save, and the file is removed because ExpectFailedSave wants
  // model.dlm alone in the directory.
  ASSERT_TRUE(lm_->SaveToFile(target));
  g_faults = nullptr;
  const std::string expected = ReadFile(target);
  unlink(target.c_str());
  // Header, then length, fixed bytes and extension of each block.
  ASSERT_EQ(counting.writes, 7);
  for (int i = 0; i < counting.writes; ++i) {
    Faults faults;
    faults.fail_write = i;
    // Write 0 is the header, 1 to 3 belong to the lexicon and 4 to 6 to the n-grams. Each failure
    // gives two lines, one for the step and one for the whole save, and both must still have the
    // errno of the write.
    const char* step = i == 0 ? "Cannot write header to "
                       : i <= 3 ? "Cannot save lexicon to "
                                : "Cannot save LM to ";
    ExpectFailedSave(faults, "write " + std::to_string(i),
                     {step + tmp_ + ": No space left on device",
                      "Cannot write DynamicLm to " + tmp_ + ": No space left on device"});
  }
  // Without a fault the save goes through the same calls.
  Faults none;
  // Comes after seven failed saves of the same model, so it also shows that a failure does not
  // change the model or block a later save.
  g_faults = &none;
  EXPECT_TRUE(lm_->Save(dir_.File("model.dlm")));
  g_faults = nullptr;
  EXPECT_EQ(ReadFile(dir_.File("model.dlm")), expected);
  EXPECT_THAT(dir_.Names(), ElementsAre("model.dlm"));
}

TEST_F(SaveFaultTest, EveryOtherCallFailure) {
  const std::string written = "Cannot write DynamicLm to " + tmp_ + ": ";
  struct Case {
    const char* name;
    std::function<void(Faults*)> set;
    std::vector<std::string> lines;
  };
  // The texts after the colons belong to the errno values set in kFaultyOps, so the cleanup after
  // a failure must not overwrite errno before it is logged. A failed rename has one line and no
  // "Cannot write" line, since the temporary file was complete by then.
  const Case cases[] = {
      {"open",
       [](Faults* f) { f->fail_open = 0; },
       {"Cannot open fd for " + tmp_ + ": Permission denied", written + "Permission denied"}},
      {"fdopen",
       [](Faults* f) { f->fail_fdopen = true; },
       {"Cannot fdopen " + tmp_ + ": Cannot allocate memory", written + "Cannot allocate memory"}},
      {"fflush", [](Faults* f) { f->fail_fflush = true; }, {written + "Input/output error"}},
      {"fsync",
       [](Faults* f) { f->fail_fsync = 0; },
       {"Cannot sync " + tmp_ + ": Input/output error", written + "Input/output error"}},
      {"fclose", [](Faults* f) { f->fail_fclose = true; }, {written + "Disk quota exceeded"}},
      {"rename",
       [](Faults* f) { f->fail_rename = true; },
       {"Cannot rename " + tmp_ + " to " + dir_.File("model.dlm") +
        ": Invalid cross-device link"}},
  };
  for (const Case& c : cases) {
    Faults faults;
    c.set(&faults);
    ExpectFailedSave(faults, c.name, c.lines);
  }
}

TEST_F(SaveFaultTest, ADirectoryThatCannotBeSyncedIsReported) {
  // Number 1 is the second open or the second fsync of a save, the one for the directory. It comes
  // after the rename, so here Save returns false although the new file has already replaced the
  // old one.
  for (const int which : {0, 1}) {
    Faults faults;
    (which == 0 ? faults.fail_open : faults.fail_fsync) = 1;
    g_faults = &faults;
    testing_support::LogCapture log;
    EXPECT_FALSE(lm_->Save(dir_.File("model.dlm")));
    g_faults = nullptr;
    EXPECT_THAT(log.TextsAt(kError),
                ElementsAre(::testing::EndsWith(
                    "Cannot sync directory " + dir_.path() + " of " + dir_.File("model.dlm") +
                    (which == 0 ? ": Permission denied\n" : ": Input/output error\n"))));
    // The new file is in place and whole.
    EXPECT_THAT(dir_.Names(), ElementsAre("model.dlm"));
    std::unique_ptr<DynamicLm> reloaded = NewModel();
    ASSERT_TRUE(reloaded->Load(dir_.File("model.dlm")));
    EXPECT_EQ(Snapshot(reloaded.get(), Words()), Snapshot(lm_.get(), Words()));
  }
}

// A full disk, simulated by a limit on the size of written files.
TEST_F(SaveFaultTest, AFullDisk) {
  lm_->set_file_ops_for_testing(&DynamicLmFileOps::System());
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the limit raises SIGXFSZ, which would end the test process. When it is ignored,
  // write fails with EFBIG instead, the "File too large" expected below.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  // A limit of 0 stops the first byte, 100 falls inside the lexicon's fixed bytes (12 to 139), and
  // 300 lies beyond the 286 bytes of an empty model.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{300}}) {
    rlimit small = old_limit;
    // Lowers just the soft limit, which may be raised again without privileges. It applies to the
    // whole process and is lifted right after the save, before anything else is written.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing_support::LogCapture log;
    const bool saved = lm_->Save(dir_.File("model.dlm"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_FALSE(saved) << limit;
    EXPECT_THAT(log.TextsAt(kError),
                ::testing::AllOf(::testing::Contains(HasSubstr("Cannot write DynamicLm to ")),
                                 ::testing::Each(HasSubstr(": File too large"))))
        << limit;
    EXPECT_THAT(dir_.Names(), ElementsAre("model.dlm")) << limit;
    EXPECT_EQ(ReadFile(dir_.File("model.dlm")), old_bytes_) << limit;
  }
  signal(SIGXFSZ, old_handler);
}

// A seeded mix of updates, saves and loads: after every save and load the
// reloaded model answers exactly as the one in memory, and saves the same
// bytes.
TEST(DynamicLmFileMutationTest, ReloadedModelsAnswerAsTheOnesInMemory) {
  const std::vector<std::string> pool = {
      "a", "ab", "abc", "b", "ba", "the", "then", "there", "x", "\xC3\xA9t\xC3\xA9",
      "\xE6\x97\xA5", "\xE6\x97\xA5\xE6\x9C\xAC", "z", "zz", "zzz", "<S>", "</S>", "q"};
  TempDir dir;
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    auto word = [&]() { return pool[pick(pool.size())]; };
    auto context = [&]() {
      std::string text;
      for (size_t n = pick(4); n > 0; --n) text += word() + " ";
      return text;
    };
    // Seeds 1 to 4 give the orders 2, 3, 1 and 2. The vocabulary limit of 14 is below the 18
    // entries of the pool, so pruning can find work.
    std::unique_ptr<DynamicLm> lm(new DynamicLm(1 + static_cast<int32_t>(seed % 3), -10.0f, 14));
    int checks = 0;
    for (int step = 0; step < 600; ++step) {
      const int32_t timestamp = static_cast<int32_t>(pick(120)) - 10;
      const size_t op = pick(100);
      if (op < 45) {
        lm->AddOrIncrementTerm(word(), context(), 1 + static_cast<int32_t>(pick(3)), timestamp);
      } else if (op < 55) {
        lm->AddOrIncrementTerm(word(), context(), -1 - static_cast<int32_t>(pick(3)), timestamp);
      } else if (op < 65) {
        lm->SetNgramCount(word(), context(), static_cast<int32_t>(pick(6)) - 1, timestamp);
      } else if (op < 70) {
        // As the service removes a word.
        const std::string w = word();
        const uint32_t id = lm->dynamic_lexicon()->trie_map_lexicon()->GetTermId(w);
        // Ids up to 3 do not belong to learned words, so they are left alone. The n-grams go
        // before the word: the other way round its id would be lost, and n-grams without a word
        // would remain, which the next load drops with a warning.
        if (id > 3) {
          lm->trie_map_lm()->Prune({id});
          lm->dynamic_lexicon()->trie_map_lexicon()->RemoveTerm(w);
        }
      } else if (op < 75) {
        lm->PruneIfNeeded(static_cast<int32_t>(pick(12)));
      } else if (op < 85) {
        std::unique_ptr<LanguageModelScorerInterface> scorer(lm->NewScorerOrNull(context(), ""));
        std::vector<std::pair<std::string, float>> predictions;
        scorer->Predict({}, 5, &predictions);
        EXPECT_LE(scorer->Score({StringPiece(word())}), 0.0f);
        for (const auto& p : predictions) EXPECT_LE(p.second, 0.0f);
      } else {
        const std::string path = dir.File("mutation.dlm");
        ASSERT_TRUE(lm->Save(path));
        const std::string bytes = ReadFile(path);
        // Must have the same order and vocabulary limit as the saved model, or the two could
        // answer and prune differently from here on.
        std::unique_ptr<DynamicLm> loaded(
            new DynamicLm(lm->max_ngram_order(), -10.0f, static_cast<float>(lm->max_vocabulary_size())));
        ASSERT_TRUE(loaded->Load(path)) << seed << " " << step;
        ASSERT_TRUE(loaded->Save(dir.File("again.dlm")));
        ASSERT_EQ(ReadFile(dir.File("again.dlm")), bytes) << seed << " " << step;
        ASSERT_EQ(Snapshot(loaded.get(), pool), Snapshot(lm.get(), pool)) << seed << " " << step;
        ++checks;
        // Goes on with the loaded model, so later steps change a mapped model and the next save
        // replaces the file it is mapped from. An error that a load brings in can thus still show
        // up in a later round.
        lm = std::move(loaded);
      }
    }
    // Saves are drawn in 15 of 100 steps, about 90 times in 600, so 20 is a wide margin; it guards
    // against a change of the ranges above that would leave the comparison almost unused.
    EXPECT_GT(checks, 20);
    EXPECT_GT(lm->vocabulary_size(), 0);
  }
}

}  // namespace
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
