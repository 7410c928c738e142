/*
 * Exercises a lexicon that keeps words as paths of code points in a trie and gives each word a
 * numeric id. Ids 0 to 3 are reserved, 2 is also the answer for a text that is not held, and new
 * words start at 4. The first tests work on a lexicon in memory; the later ones write a lexicon or
 * a hand-built trie with StoredBlock and read it back with ReadStoredBlock. The refusal tests
 * expect a null result together with one log line naming the fault, and the last test fills a
 * loaded lexicon until it can no longer grow.
 */
#include "inputmethod/keyboard/lm/triemap/triemap-lexicon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace lm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::ReadStoredBlock;
using testing::StoredBlock;

// A node's string is its whole prefix from the root, not its own letter, so the children of "ca"
// come back as "cab" and "caf".
std::vector<std::string> ChildTexts(const TrieMapLexicon& lexicon, int32_t level, uint32_t key) {
  std::vector<TrieMapLexicon::Node> nodes;
  lexicon.GetChildren(level, key, &nodes);
  std::vector<std::string> texts;
  for (const auto& node : nodes) texts.push_back(lexicon.GetNodeString(node.level, node.key));
  return texts;
}

TEST(TrieMapLexiconTest, IdsFromFourAreStableAndReused) {
  TrieMapLexicon lexicon;
  EXPECT_EQ(lexicon.AddTerm("ab", 0), 4u);
  EXPECT_EQ(lexicon.AddTerm("abc", 0), 5u);
  EXPECT_EQ(lexicon.AddTerm("ab", 0), 4u);
  // "a" lies on the path to "ab" but was never added, so it looks up as 2, just like an absent
  // word.
  EXPECT_EQ(lexicon.GetTermId("a"), 2u);
  EXPECT_EQ(lexicon.GetTermString(5), "abc");
  EXPECT_EQ(lexicon.vocabulary_size(), 2);

  // The entry for "ab" has to outlive its id, because "abc" hangs below it and must still be found
  // as 5.
  EXPECT_EQ(lexicon.RemoveTerm("ab"), 4u);
  EXPECT_EQ(lexicon.GetTermId("ab"), 2u);
  EXPECT_EQ(lexicon.GetTermId("abc"), 5u);
  // Id 4 is now free and reads as unknown. The next new word takes it before 6 is used.
  EXPECT_EQ(lexicon.GetTermString(4), "<UNK>");
  EXPECT_EQ(lexicon.AddTerm("xyz", 0), 4u);
}

TEST(TrieMapLexiconTest, RemovalKeepsSharedLettersAndPrunesTheRest) {
  TrieMapLexicon lexicon;
  lexicon.AddTerm("ab", 0);
  lexicon.AddTerm("abc", 0);
  lexicon.AddTerm("abd", 0);
  EXPECT_EQ(lexicon.RemoveTerm("abc"), 5u);
  EXPECT_EQ(lexicon.GetTermId("ab"), 4u);
  EXPECT_EQ(lexicon.GetTermId("abd"), 6u);

  // "a" alone is only a prefix: removing it changes nothing.
  EXPECT_EQ(lexicon.RemoveTerm("a"), 2u);
  EXPECT_EQ(lexicon.vocabulary_size(), 2);

  // Once "abd" is gone nothing hangs below "ab", so removing "ab" must also take the bare prefix
  // "a" with it and leave the root empty.
  lexicon.RemoveTerm("abd");
  lexicon.RemoveTerm("ab");
  EXPECT_THAT(ChildTexts(lexicon, 0, TrieMapLexicon::kRootKey), IsEmpty());
  EXPECT_EQ(lexicon.CountChildren(0), 0);
  EXPECT_EQ(lexicon.vocabulary_size(), 0);
}

TEST(TrieMapLexiconTest, ReservedAndInvalidTexts) {
  TrieMapLexicon lexicon;
  struct Case {
    const char* text;
    uint32_t added;
    uint32_t looked_up;
  };
  // "<NONE>" is the one text whose two answers differ: adding it gives 3, looking it up gives 2.
  // The last two texts are not valid UTF-8 (a lead byte without its continuation, and an encoded
  // surrogate) and are treated like the empty text.
  const Case cases[] = {
      {"<S>", 0, 0},      {"</S>", 1, 1}, {"<UNK>", 2, 2}, {"<NONE>", 3, 2},
      {"", 2, 2},         {"\xC3", 2, 2}, {"\xED\xA0\x80", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lexicon.AddTerm(c.text, 0), c.added) << c.text;
    EXPECT_EQ(lexicon.GetTermId(c.text), c.looked_up) << c.text;
    EXPECT_EQ(lexicon.RemoveTerm(c.text), 2u) << c.text;
  }
  EXPECT_EQ(lexicon.vocabulary_size(), 0);
  EXPECT_EQ(lexicon.CountChildren(0), 0);
  EXPECT_EQ(lexicon.GetTermString(0), "<S>");
  EXPECT_EQ(lexicon.GetTermString(1), "</S>");
  // Id 3 has no text to show: GetTermString falls back to "<UNK>", while FindTermString returns
  // null so that a caller can tell the difference.
  EXPECT_EQ(lexicon.GetTermString(3), "<UNK>");
  EXPECT_EQ(lexicon.FindTermString(3), nullptr);
}

TEST(TrieMapLexiconTest, NodesSpellTheirPrefixes) {
  TrieMapLexicon lexicon;
  lexicon.AddTerm("caf\xC3\xA9", 0);
  lexicon.AddTerm("cab", 0);
  EXPECT_THAT(ChildTexts(lexicon, 0, TrieMapLexicon::kRootKey), ElementsAre("c"));
  std::vector<TrieMapLexicon::Node> path;
  lexicon.GetChildren(0, TrieMapLexicon::kRootKey, &path);
  std::vector<TrieMapLexicon::Node> second;
  lexicon.GetChildren(path[0].level, path[0].key, &second);
  std::vector<TrieMapLexicon::Node> third;
  lexicon.GetChildren(second[0].level, second[0].key, &third);
  EXPECT_THAT(ChildTexts(lexicon, second[0].level, second[0].key),
              UnorderedElementsAre("cab", "caf"));
  // The order of siblings is not relied on, so both children of "ca" are visited and only "caf" is
  // followed.
  for (const auto& node : third) {
    if (lexicon.GetNodeString(node.level, node.key) != "caf") continue;
    std::vector<TrieMapLexicon::Node> last;
    lexicon.GetChildren(node.level, node.key, &last);
    ASSERT_EQ(last.size(), 1u);
    // Keys are code points, not bytes: C3 A9 is a single node with key 0xE9, and GetNodeString
    // encodes it back into two bytes.
    EXPECT_EQ(last[0].key, 0xE9u);
    EXPECT_EQ(lexicon.GetNodeString(last[0].level, last[0].key), "caf\xC3\xA9");
  }
  EXPECT_EQ(lexicon.GetNodeString(0, TrieMapLexicon::kRootKey), "");
  EXPECT_EQ(lexicon.GetNodeString(-1, 7), "");
}

TEST(TrieMapLexiconTest, ReadGivesTheSameIdsAndGapsBecomeFreeIds) {
  TrieMapLexicon lexicon;
  // Each word's digit is its id. After the removals 4, 5 and 9 are in use; the ids handed out
  // after reading follow from the gaps alone, not from the order 6, 8, 7 of the removals.
  for (const char* word : {"w4", "w5", "w6", "w7", "w8", "w9"}) lexicon.AddTerm(word, 0);
  for (const char* word : {"w6", "w8", "w7"}) lexicon.RemoveTerm(word);
  std::string bytes = StoredBlock(lexicon);
  std::unique_ptr<TrieMapLexicon> read = ReadStoredBlock<TrieMapLexicon>(&bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->id_to_term(), lexicon.id_to_term());
  EXPECT_EQ(read->GetTermId("w9"), 9u);
  // Free 6, 7, 8 and last id 9: the largest gap goes first.
  EXPECT_EQ(read->AddTerm("new1", 0), 8u);
  EXPECT_EQ(read->AddTerm("new2", 0), 7u);
  EXPECT_EQ(read->AddTerm("new3", 0), 6u);
  // With the gaps used up, numbering goes on after the last id, 9.
  EXPECT_EQ(read->AddTerm("new4", 0), 10u);

  TrieMapLexicon empty;
  std::string empty_bytes = StoredBlock(empty);
  EXPECT_EQ(empty_bytes.size(), 4u + 135u);
  std::unique_ptr<TrieMapLexicon> read_empty = ReadStoredBlock<TrieMapLexicon>(&empty_bytes);
  ASSERT_NE(read_empty, nullptr);
  EXPECT_EQ(read_empty->AddTerm("a", 0), 4u);
}

TEST(TrieMapLexiconTest, ReadRefusesBlocksThatDoNotFit) {
  TrieMapLexicon lexicon;
  lexicon.AddTerm("word", 0);
  const std::string block = StoredBlock(lexicon);
  // In turn: no bytes at all, fewer than the four leading bytes, a block cut one byte short, and a
  // whole block whose first four bytes claim far more than follows. The explicit length 3 is
  // needed because a plain literal would end at its first zero byte.
  for (const std::string& bad :
       {std::string(), std::string("\0\0\0", 3), block.substr(0, block.size() - 1),
        std::string("\xFF\xFF\xFF\xFF", 4) + block.substr(4)}) {
    testing_support::LogCapture log;
    std::string bytes = bad;
    EXPECT_EQ(ReadStoredBlock<TrieMapLexicon>(&bytes), nullptr);
    EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr("Cannot read TrieMapLexicon, buffer too small.")));
  }
}

// Lexicon blocks built entry by entry, each breaking one rule of the store.
TEST(TrieMapLexiconTest, ReadRefusesBrokenRules) {
  const uint32_t kParent = TrieMapLexicon::kParentRecordKey;
  struct Case {
    const char* name;
    // Put takes key, low value, high value and level. In a lexicon the low value is the term id,
    // or 2 for a prefix that is not a word.
    std::function<void(TrieMap*)> build;
    const char* fault;
  };
  const Case cases[] = {
      {"reserved id", [](TrieMap* t) { t->Put('a', 3, 0, 0); }, "term id 3"},
      {"id past the entries", [](TrieMap* t) { t->Put('a', 9, 0, 0); }, "term id 9"},
      {"duplicate id",
       [](TrieMap* t) {
         t->Put('a', 4, 0, 0);
         t->Put('b', 4, 0, 0);
       },
       "held by two words"},
      {"no parent record",
       [](TrieMap* t) {
         t->Put('a', 2, 0, 0);
         t->Put('b', 4, 0, t->GetNextLevel('a', 0));
       },
       "no parent record"},
      {"parent record names another node",
       [&](TrieMap* t) {
         // The record's low and high values are the parent's level and key. The level hangs below
         // 'a' in level 0, so a record of (0, 'z') contradicts the trie.
         t->Put('a', 2, 0, 0);
         const int32_t level = t->GetNextLevel('a', 0);
         t->Put(kParent, 0, 'z', level);
         t->Put('b', 4, 0, level);
       },
       "names another node"},
      {"parent record in the root", [&](TrieMap* t) { t->Put(kParent, 0, 0, 0); }, "root"},
      {"key past U+10FFFF", [](TrieMap* t) { t->Put(0x110000, 4, 0, 0); }, "not a code point"},
      {"surrogate key", [](TrieMap* t) { t->Put(0xD800, 4, 0, 0); }, "not a code point"},
      {"reserved text",
       [&](TrieMap* t) {
         // "<S>" spelled as a word.
         int32_t level = 0;
         uint32_t parent_level = 0, parent_key = 0;
         const char* text = "<S>";
         // Builds '<' and 'S' as prefixes with value 2 and '>' with id 4, with a correct parent
         // record in each child level, so that the spelled text is the only rule broken.
         for (int i = 0; i < 3; ++i) {
           const uint32_t code = static_cast<uint8_t>(text[i]);
           if (i > 0) t->Put(kParent, parent_level, parent_key, level);
           t->Put(code, i == 2 ? 4 : 2, 0, level);
           parent_level = static_cast<uint32_t>(level);
           parent_key = code;
           if (i < 2) level = t->GetNextLevel(code, level);
         }
       },
       "spells a reserved term"},
  };
  for (const Case& c : cases) {
    TrieMap trie;
    c.build(&trie);
    std::string bytes = StoredBlock(trie);
    // A new capture for each case, so that ElementsAre sees the lines of this read alone.
    testing_support::LogCapture log;
    EXPECT_EQ(ReadStoredBlock<TrieMapLexicon>(&bytes), nullptr) << c.name;
    EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr(c.fault))) << c.name;
  }
}

TEST(TrieMapLexiconTest, AWordThatCannotBeStoredLeavesNothingBehind) {
  // A loaded lexicon may add at most 0x100000 bytes.
  TrieMapLexicon fresh;
  std::string bytes = StoredBlock(fresh);
  std::unique_ptr<TrieMapLexicon> lexicon = ReadStoredBlock<TrieMapLexicon>(&bytes);
  ASSERT_NE(lexicon, nullptr);
  int32_t stored = 0;
  for (int i = 0; !lexicon->out_of_space(); ++i) {
    const std::string word = "w" + std::to_string(i) + "abcdefgh";
    // A result above 3 means that the word really got an id; the add that runs out of space is not
    // counted.
    if (lexicon->AddTerm(word, 0) > 3) ++stored;
  }
  EXPECT_EQ(lexicon->vocabulary_size(), stored);
  // A word that fails (some still fit in tables given back earlier) leaves
  // no entry: each has a first letter of its own.
  for (int32_t code = 0x4E00;; ++code) {
    // Taken anew before each try, so that the comparison below covers the failing word alone.
    const int32_t roots = lexicon->CountChildren(0);
    const std::vector<int32_t> codes = {code, 'x', 'y', 'z'};
    if (lexicon->AddCodes(codes, 0) > 3) continue;
    EXPECT_EQ(lexicon->CountChildren(0), roots);
    break;
  }
  EXPECT_EQ(lexicon->GetTermId("w0abcdefgh"), 4u);
  // Removals give entries back, so long words now fail part-way; what
  // they stored goes again: no prefix is left without a word below it.
  for (int i = 0; i < 300; ++i) {
    lexicon->RemoveTerm("w" + std::to_string(i) + "abcdefgh");
    // Eighteen code points with a first letter no other word has, so nothing can be shared and
    // each word needs a long chain of new levels.
    const std::vector<int32_t> codes = {0x5000 + i, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                        'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'};
    lexicon->AddCodes(codes, 0);
  }
  std::vector<TrieMapLexicon::Node> pending;
  lexicon->GetChildren(0, TrieMapLexicon::kRootKey, &pending);
  while (!pending.empty()) {
    const TrieMapLexicon::Node node = pending.back();
    pending.pop_back();
    const TrieMap::Result found = lexicon->trie().LookUp(node.key, node.level);
    // Value 2 marks a prefix that is no word itself, which may exist only while something hangs
    // below it.
    if (found.mLowValue == 2) {
      ASSERT_GT(lexicon->CountChildren(found.mNextLevel), 0)
          << lexicon->GetNodeString(node.level, node.key);
    }
    // The walk needs the children added to those still pending; losing the siblings would leave
    // parts of the trie unchecked.
    lexicon->GetChildren(node.level, node.key, &pending);
  }
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
