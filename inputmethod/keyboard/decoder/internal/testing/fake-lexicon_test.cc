/*
 * Checks the fake trie in both label modes and both position layouts, then the look-ahead values
 * it derives from its words. The first test walks every node from the root to count distinct
 * positions, and the second compares derived values with one stored by hand.
 */
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

using Labels = FakeLexicon::Labels;

TEST(FakeLexiconTest, LabelsFollowTheModeAndPositionsNeedAll64Bits) {
  using Positions = FakeLexicon::Positions;
  for (Labels mode : {Labels::kCodepoints, Labels::kUtf8Bytes})
  for (Positions layout : {Positions::kHighBits, Positions::kLowBits}) {
    FakeLexicon lexicon(mode, false, layout);
    // The accented letter is one code point, U+00E9, but two bytes, C3 A9. The longer word is
    // therefore a path of three or five labels, and the shorter one lies on it without adding a
    // node.
    lexicon.AddWord("\xC3\xA9t\xC3\xA9", -2.0f);
    lexicon.AddWord("\xC3\xA9", -1.0f);

    std::vector<LexiconNode> children;
    lexicon.GetChildren(lexicon.Root(), &children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].label, mode == Labels::kCodepoints ? 0xE9 : 0xC3);
    EXPECT_EQ(lexicon.HasCodepointLabels(), mode == Labels::kCodepoints);

    const LexiconNode word = lexicon.NodeFor("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(lexicon.GetTermString(word), "\xC3\xA9t\xC3\xA9");
    float log_prob = 0.0f;
    EXPECT_TRUE(lexicon.GetTermLogProb(lexicon.NodeFor("\xC3\xA9"), &log_prob));
    EXPECT_EQ(log_prob, -1.0f);
    EXPECT_FALSE(lexicon.IsTerminal(lexicon.NodeFor("\xC3\xA9t")));
    EXPECT_FALSE(lexicon.GetTermLogProb(lexicon.Root(), &log_prob));

    // Every node: distinct 64-bit positions that collide when cut to 32 bits,
    // unless the low bits are asked for.
    std::set<uint64_t> positions, low_halves;
    // Used as a stack: GetChildren appends to it, and the order of the walk does not matter
    // because the results go into sets.
    std::vector<LexiconNode> pending = {lexicon.Root()};
    while (!pending.empty()) {
      const LexiconNode node = pending.back();
      pending.pop_back();
      positions.insert(node.GetNodeData());
      low_halves.insert(static_cast<uint32_t>(node.GetNodeData()));
      lexicon.GetChildren(node, &pending);
    }
    // The root plus three code points, or the root plus five bytes.
    EXPECT_EQ(positions.size(), mode == Labels::kCodepoints ? 4u : 6u);
    EXPECT_EQ(low_halves.size(), layout == Positions::kHighBits ? 1u : positions.size());
  }
}

TEST(FakeLexiconTest, PrefixLogProbsFromWordsTakeTheBestWordBelow) {
  FakeLexicon lexicon(Labels::kUtf8Bytes, /*has_prefix_log_probs=*/true);
  lexicon.AddWord("ab", -5.0f);
  lexicon.AddWord("abc", -2.0f);
  lexicon.AddWord("b", -7.0f);
  lexicon.SetPrefixLogProb("a", -9.0f);  // stored values stay
  lexicon.SetPrefixLogProbsFromWords();
  // "ab" takes -2 from "abc" over its own -5. The root also gets -2, since the -9 stored at "a"
  // hides nothing from the nodes above it.
  const struct {
    const char* prefix;
    float expected;
  } kCases[] = {{"", -2.0f}, {"a", -9.0f}, {"ab", -2.0f}, {"abc", -2.0f}, {"b", -7.0f}};
  for (const auto& c : kCases) {
    float log_prob = 0.0f;
    EXPECT_TRUE(lexicon.GetPrefixLogProb(lexicon.NodeFor(c.prefix), &log_prob)) << c.prefix;
    EXPECT_EQ(log_prob, c.expected) << c.prefix;
  }
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
