/*
 * Checks the code point cursors on a fake lexicon, with most tests run once on code point labels
 * and once on UTF-8 byte labels, expecting the same code points from both. They cover single
 * steps, longer walks, inherited prefix log-probabilities and expansion from several threads. The
 * byte-only tests at the end feed label sequences that are not proper UTF-8, to pin down which are
 * assembled anyway and which abort the process.
 */
#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"

namespace keyboard {
namespace decoder {
namespace {

using Labels = FakeLexicon::Labels;

std::vector<int32_t> CodepointsOf(const std::vector<CodepointNode>& cursors) {
  std::vector<int32_t> codepoints;
  for (const CodepointNode& cursor : cursors) codepoints.push_back(cursor.codepoint());
  return codepoints;
}

std::vector<float> PrefixLogProbsOf(const std::vector<CodepointNode>& cursors) {
  std::vector<float> values;
  for (const CodepointNode& cursor : cursors) values.push_back(cursor.prefix_logp());
  return values;
}

// The cursor one code point below the root, found by its code point.
CodepointNode ChildOf(const CodepointNode& parent, int32_t codepoint) {
  std::vector<CodepointNode> children;
  parent.GetChildren(&children);
  for (const CodepointNode& child : children) {
    if (child.codepoint() == codepoint) return child;
  }
  // Marks the test as failed without stopping it; the parent is returned so that the caller still
  // has a cursor to go on with.
  ADD_FAILURE() << "no child " << codepoint;
  return parent;
}

// The parameter is the label mode; bytes() lets a test choose the expectation where the two modes
// differ.
class CodepointNodeTest : public ::testing::TestWithParam<Labels> {
 protected:
  bool bytes() const { return GetParam() == Labels::kUtf8Bytes; }
};

INSTANTIATE_TEST_SUITE_P(BothLabelModes, CodepointNodeTest,
                         ::testing::Values(Labels::kCodepoints, Labels::kUtf8Bytes),
                         [](const ::testing::TestParamInfo<Labels>& info) {
                           // These become part of the test names, so they must be distinct and
                           // made of letters and digits.
                           return info.param == Labels::kCodepoints ? "Codepoints" : "Utf8Bytes";
                         });

// One word per UTF-8 length: 1, 2, 3 and 4 bytes.
TEST_P(CodepointNodeTest, EveryChildCursorSpellsAWholeCodepoint) {
  FakeLexicon lexicon(GetParam());
  const struct {
    std::string word;
    int32_t codepoint;
    int32_t last_label_in_bytes;
  } kWords[] = {
      {"a", 'a', 'a'},
      {"\xC3\xA9", 0xE9, 0xA9},
      {"\xE2\x82\xAC", 0x20AC, 0xAC},
      {"\xF0\x9F\x98\x80", 0x1F600, 0x80},
  };
  // The words stand in ascending code point order, which is also the order of their lead bytes,
  // 0x61, 0xC3, 0xE2 and 0xF0. That lets children[i] be compared with kWords[i] in both modes.
  for (const auto& w : kWords) lexicon.AddWord(w.word, -1.0f);

  const CodepointNode root = CodepointNode::Root(&lexicon);
  EXPECT_EQ(root.codepoint(), 0);
  EXPECT_EQ(root.GetNodeData(), lexicon.Root().GetNodeData());

  std::vector<CodepointNode> children;
  root.GetChildren(&children);
  ASSERT_EQ(children.size(), 4u);
  for (size_t i = 0; i < children.size(); ++i) {
    const CodepointNode& child = children[i];
    EXPECT_EQ(child.codepoint(), kWords[i].codepoint);
    // The node is that of the last edge taken: for the three-byte word its label is 0xAC in byte
    // mode, but the whole 0x20AC in code point mode.
    EXPECT_EQ(child.node().label, bytes() ? kWords[i].last_label_in_bytes : kWords[i].codepoint);
    EXPECT_EQ(child.GetNodeData(), lexicon.NodeFor(kWords[i].word).GetNodeData());
    EXPECT_EQ(child.lexicon(), &lexicon);
    EXPECT_EQ(child.prefix_logp(), 0.0f);
    EXPECT_EQ(lexicon.GetTermString(child.node()), kWords[i].word);
    EXPECT_TRUE(lexicon.IsTerminal(child.node()));
  }
}

// Siblings that share a lead byte come out in code-point order, and a walk
// goes on from a multi-byte cursor.
TEST_P(CodepointNodeTest, WalksWordsOfSeveralCodepoints) {
  FakeLexicon lexicon(GetParam());
  lexicon.AddWord("\xC3\xA9t\xC3\xA9", -2.0f);  // été
  lexicon.AddWord("\xC3\xA8", -3.0f);           // è
  lexicon.AddWord("\xC3\xA9\xC3\xA0", -4.0f);   // éà

  std::vector<CodepointNode> children;
  CodepointNode::Root(&lexicon).GetChildren(&children);
  // Two of the words begin with 0xE9, yet it comes out once, since they share that node. In byte
  // mode both cursors lie below 0xC3, with 0xA8 before 0xA9.
  EXPECT_EQ(CodepointsOf(children), (std::vector<int32_t>{0xE8, 0xE9}));

  const CodepointNode e_acute = ChildOf(CodepointNode::Root(&lexicon), 0xE9);
  std::vector<CodepointNode> next;
  e_acute.GetChildren(&next);
  EXPECT_EQ(CodepointsOf(next), (std::vector<int32_t>{'t', 0xE0}));
  // next[0] is the 't' cursor, so this step goes from a one-byte letter to a two-byte one.
  const CodepointNode last = ChildOf(next[0], 0xE9);
  EXPECT_EQ(lexicon.GetTermString(last.node()), "\xC3\xA9t\xC3\xA9");
  float log_prob = 0.0f;
  EXPECT_TRUE(lexicon.GetTermLogProb(last.node(), &log_prob));
  EXPECT_EQ(log_prob, -2.0f);
}

// A child without its own value takes its parent cursor's, which is 0 at
// the root; appended cursors only are touched.
TEST_P(CodepointNodeTest, PrefixLogProbsAreInheritedWhereTheLexiconHasNone) {
  FakeLexicon lexicon(GetParam(), /*has_prefix_log_probs=*/true);
  lexicon.AddWord("ab", -5.0f);
  lexicon.AddWord("ac", -6.0f);
  lexicon.AddWord("\xC3\xA9", -7.0f);
  lexicon.SetPrefixLogProb("", -0.5f);  // the root's own value is not used
  lexicon.SetPrefixLogProb("a", -1.0f);
  lexicon.SetPrefixLogProb("ab", -3.0f);

  const CodepointNode root = CodepointNode::Root(&lexicon);
  EXPECT_EQ(root.prefix_logp(), 0.0f);
  std::vector<CodepointNode> children;
  root.GetChildren(&children);
  // 'a' has its own -1. 0xE9 has none and takes the root cursor's 0, not the -0.5 stored in the
  // lexicon for the empty prefix.
  EXPECT_EQ(PrefixLogProbsOf(children), (std::vector<float>{-1.0f, 0.0f}));

  // The value 42 occurs nowhere in the lexicon, so a pass that also rewrote the older entries
  // would show.
  const CodepointNode kept(lexicon.Root(), 'z', 42.0f, &lexicon);
  std::vector<CodepointNode> out = {kept, kept};
  children[0].GetChildren(&out);
  EXPECT_EQ(CodepointsOf(out), (std::vector<int32_t>{'z', 'z', 'b', 'c'}));
  // 'b' has its own -3; 'c' has none and takes the -1 of 'a'.
  EXPECT_EQ(PrefixLogProbsOf(out), (std::vector<float>{42.0f, 42.0f, -3.0f, -1.0f}));
}

TEST_P(CodepointNodeTest, WithoutPrefixLogProbsEveryCursorCarriesZero) {
  FakeLexicon lexicon(GetParam(), /*has_prefix_log_probs=*/false);
  lexicon.AddWord("\xE2\x82\xAC", -1.0f);
  lexicon.SetPrefixLogProb("\xE2\x82\xAC", -9.0f);
  // The lexicon holds -9 and the parent carries -4, so a result of 0 shows that neither is used
  // when the lexicon reports no prefix log-probabilities.
  const CodepointNode parent(lexicon.Root(), 0, -4.0f, &lexicon);
  std::vector<CodepointNode> children;
  parent.GetChildren(&children);
  EXPECT_EQ(PrefixLogProbsOf(children), (std::vector<float>{0.0f}));
}

TEST_P(CodepointNodeTest, ThreadsExpandOneLexiconAtOnce) {
  FakeLexicon lexicon(GetParam(), /*has_prefix_log_probs=*/true);
  for (const char* word : {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    lexicon.AddWord(word, -1.0f);
  }
  // The lexicon is complete before the first thread starts; from then on it is only read.
  lexicon.SetPrefixLogProbsFromWords();
  const std::vector<int32_t> expected = {'a', 'b', 0xE9, 0x20AC, 0x1F600};
  // Chars and not bools: std::vector<bool> packs its elements into shared words, so threads
  // writing neighbouring elements would race.
  std::vector<char> ok(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([&, t] {
      bool all = true;
      for (int i = 0; i < 500; ++i) {
        std::vector<CodepointNode> children;
        // Each thread expands through its own scratch buffer. A buffer shared between them could
        // mix up the child lists and give a wrong sequence here.
        CodepointNode::Root(&lexicon).GetChildren(&children);
        all = all && CodepointsOf(children) == expected;
      }
      ok[t] = all;
    });
  }
  // The results may be read only after the joins, which order each thread's write before the
  // checks.
  for (auto& thread : threads) thread.join();
  for (char thread_ok : ok) EXPECT_TRUE(thread_ok);
}

// Byte paths are assembled bit by bit, with no check of the continuation
// bytes or of the value's range.
TEST(CodepointNodeBytesTest, AssemblesWhateverTheLexiconHolds) {
  // Only the low six bits of a following byte count, so 0x29 after 0xC3 gives the same 0xE9 as
  // 0xA9 would. For 0xF4 0x90 the bits are 4 << 18 and 0x10 << 12, together 0x110000, one past the
  // last Unicode code point.
  const struct {
    std::vector<int32_t> bytes;
    int32_t codepoint;
  } kCases[] = {
      {{0xC0, 0x80}, 0},                  // overlong
      {{0xC3, 0x29}, 0xE9},               // not a continuation byte
      {{0xED, 0xA0, 0x80}, 0xD800},       // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, 0x110000},
      {{0xFF, 0xBF, 0xBF, 0xBF}, 0x1FFFFF},
  };
  for (const auto& c : kCases) {
    FakeLexicon lexicon(Labels::kUtf8Bytes);
    lexicon.AddLabels(c.bytes, -1.0f);
    std::vector<CodepointNode> children;
    CodepointNode::Root(&lexicon).GetChildren(&children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].codepoint(), c.codepoint) << std::hex << c.codepoint;
    EXPECT_EQ(children[0].node().label, c.bytes.back());
  }
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the forking
// apart from the test that starts threads.
TEST(CodepointNodeDeathTest, ByteLexiconThatIsNotUtf8ShapedStopsTheProcess) {
  // 0x9F fails at once as a first byte. 0xC3 has nothing below it, and 0xF0 0x9F 0x98 passes two
  // levels before the third finds no child.
  const struct {
    std::vector<int32_t> bytes;
    const char* fatal_text;
  } kCases[] = {
      {{0x9F}, "Check failed: false First byte of utf8 character should not be "
               "between 0x80 and 0xbf\\."},
      {{0xC3}, "Check failed: next_utf8_bytes\\.size\\(\\) > 0 "},
      {{0xF0, 0x9F, 0x98}, "Check failed: next_utf8_bytes\\.size\\(\\) > 0 "},
  };
  for (const auto& c : kCases) {
    FakeLexicon lexicon(Labels::kUtf8Bytes);
    lexicon.AddLabels(c.bytes, -1.0f);
    std::vector<CodepointNode> children;
    // The statement runs in a child process, so the abort ends that process and the loop goes on
    // to the next case.
    EXPECT_DEATH(CodepointNode::Root(&lexicon).GetChildren(&children),
                 std::string("codepoint-node\\.cc:[0-9]+ ") + c.fatal_text);
  }
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
