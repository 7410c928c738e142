/*
 * Covers building a keyboard from a layout, the geometry derived from it, and the mapping from
 * characters to keys. Small hand-made layouts test refusals, matrices and nearest-key ties, while
 * the letter keyboard, with extra keys where needed, tests folding and two-letter spellings. The
 * folding tables are also checked directly, because the lookups depend on their order and
 * contents. Refusals are read from a log capture that is set up before Create is called.
 */
#include "inputmethod/keyboard/decoder/internal/keyboard.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The level at which LOG(ERROR) records show up in the capture.
constexpr int kError = 6;

struct TestKey {
  int32_t code;
  float x;
  float y;
};

// Gives each key the common key size on a 100 by 100 board, so a test only states codes and
// centres and changes other fields afterwards.
KeyboardLayout MakeLayout(const std::vector<TestKey>& keys,
                          float key_width = 10.0f, float key_height = 10.0f) {
  KeyboardLayout layout;
  layout.set_key_width(key_width);
  layout.set_key_height(key_height);
  layout.set_keyboard_width(100.0f);
  layout.set_keyboard_height(100.0f);
  for (const TestKey& k : keys) {
    Key* key = layout.add_keys();
    key->set_code(k.code);
    key->set_center_x(k.x);
    key->set_center_y(k.y);
    key->set_width(key_width);
    key->set_height(key_height);
  }
  return layout;
}

TEST(KeyboardCreateTest, LayoutWithoutKeysGivesNoKeyboard) {
  testing_support::LogCapture log;
  EXPECT_EQ(Keyboard::Create(MakeLayout({})), nullptr);
  // The expected text contains the position of the LOG statement, so it changes when that
  // statement moves within keyboard.cc.
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre("keyboard.cc:22 Cannot create a keyboard with 0 "
                          "valid keys\n"));
}

// Each row has a single defect, so a row fails if the check for that defect is lost. The bad
// centres sit in the second key, which shows that the loop looks past the first.
TEST(KeyboardCreateTest, RefusesGeometryThatWouldBreakScoresOrIndexes) {
  struct Case {
    const char* name;
    KeyboardLayout layout;
  };
  // One key more than allowed. The copies are identical, which is permitted, so the count alone
  // causes the refusal.
  std::vector<TestKey> many(input_limits::kMaxKeysPerLayout + 1, {97, 1.0f, 1.0f});
  const Case cases[] = {
      {"zero key width", MakeLayout({{97, 5, 5}}, 0.0f, 10.0f)},
      {"negative key width", MakeLayout({{97, 5, 5}}, -1.0f, 10.0f)},
      {"NaN key width", MakeLayout({{97, 5, 5}}, kNaN, 10.0f)},
      {"infinite key width", MakeLayout({{97, 5, 5}}, kInf, 10.0f)},
      {"zero key height", MakeLayout({{97, 5, 5}}, 10.0f, 0.0f)},
      {"NaN centre x", MakeLayout({{97, 5, 5}, {98, kNaN, 5}})},
      {"infinite centre y", MakeLayout({{97, 5, 5}, {98, 5, -kInf}})},
      {"more keys than the limit", MakeLayout(many)},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    EXPECT_EQ(Keyboard::Create(c.layout), nullptr) << c.name;
    const std::vector<std::string> errors = log.TextsAt(kError);
    // Stops the test here when the count is wrong, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_THAT(errors[0], HasSubstr("Cannot create a keyboard with "))
        << c.name;
  }
}

// The largest accepted layout, then the same one with a single key added. The numbers 1025 and
// 1024 are spelled out in the expected message, so changing the limit means changing them as well.
TEST(KeyboardCreateTest, TakesAsManyKeysAsTheLimit) {
  std::vector<TestKey> keys;
  for (int i = 0; i < input_limits::kMaxKeysPerLayout; ++i) {
    // Lays the keys out in rows of 32, so key 33 is centred at (10, 10).
    keys.push_back({97 + i, static_cast<float>(i % 32) * 10, static_cast<float>(i / 32) * 10});
  }
  const std::unique_ptr<Keyboard> keyboard = Keyboard::Create(MakeLayout(keys));
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->num_keys(), input_limits::kMaxKeysPerLayout);
  keys.push_back({97, 1.0f, 1.0f});
  testing_support::LogCapture log;
  EXPECT_EQ(Keyboard::Create(MakeLayout(keys)), nullptr);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(HasSubstr("Cannot create a keyboard with 1025 keys: at most 1024 "
                                    "are supported\n")));
}

TEST(KeyboardCreateTest, KeepsEveryKeyAsGiven) {
  // Function keys, duplicate codes, shared centres and keys off the board
  // all count.
  KeyboardLayout layout =
      MakeLayout({{-5, 5, 5}, {97, 5, 5}, {97, 500, -20}}, 12.0f, 14.0f);
  layout.mutable_keys(1)->set_width(3.0f);
  // An unset height reads as 0, and Create accepts that because it does not examine the sizes of
  // single keys.
  layout.mutable_keys(2)->clear_height();
  layout.set_keyboard_width(120.0f);
  layout.set_keyboard_height(60.0f);
  std::unique_ptr<Keyboard> kb = Keyboard::Create(layout);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->num_keys(), 3);
  EXPECT_EQ(kb->key_width(), 12.0f);
  EXPECT_EQ(kb->key_height(), 14.0f);
  EXPECT_EQ(kb->keyboard_width(), 120.0f);
  EXPECT_EQ(kb->keyboard_height(), 60.0f);
  EXPECT_THAT(kb->key_codes(), ElementsAre(-5, 97, 97));
  EXPECT_THAT(kb->key_center_xs(), ElementsAre(5.0f, 5.0f, 500.0f));
  EXPECT_THAT(kb->key_center_ys(), ElementsAre(5.0f, 5.0f, -20.0f));
  EXPECT_THAT(kb->key_widths(), ElementsAre(12.0f, 3.0f, 12.0f));
  EXPECT_THAT(kb->key_heights(), ElementsAre(14.0f, 14.0f, 0.0f));
}

// The points are chosen for exact results: (-30, 40) lies 50 from the origin. The matrices use
// positions in the layout, so code 1 is index 0.
TEST(KeyboardMatrixTest, DistancesAndDirections) {
  const float kPi = static_cast<float>(M_PI);
  std::unique_ptr<Keyboard> kb = Keyboard::Create(
      MakeLayout({{1, 0, 0}, {2, 10, 0}, {3, 0, 10}, {4, 0, 0}, {5, -30, 40}}));
  ASSERT_NE(kb, nullptr);
  const auto& dist = kb->key_distances();
  const auto& dir = kb->key_directions();
  ASSERT_EQ(dist.size(), 5u);
  ASSERT_EQ(dir.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(dist[i].size(), 5u);
    ASSERT_EQ(dir[i].size(), 5u);
    EXPECT_EQ(dist[i][i], 0.0f);
    EXPECT_EQ(dir[i][i], 0.0f);
  }
  EXPECT_EQ(dist[0][1], 10.0f);
  EXPECT_EQ(dist[1][0], 10.0f);
  EXPECT_EQ(dist[0][4], 50.0f);
  EXPECT_EQ(dir[0][1], 0.0f);
  // The vector is (-10, 0) with a positive zero, for which atan2 gives pi. A negative zero would
  // give minus pi.
  EXPECT_EQ(dir[1][0], kPi);
  EXPECT_EQ(dir[0][2], static_cast<float>(M_PI / 2));  // Down the screen.
  EXPECT_EQ(dir[2][0], static_cast<float>(-M_PI / 2));
  // From (10, 0) to (0, 10) the vector is (-10, 10), which points left and down.
  EXPECT_EQ(dir[1][2], static_cast<float>(3 * M_PI / 4));
  EXPECT_EQ(dir[2][1], static_cast<float>(-M_PI / 4));
  // Keys 0 and 3 share a centre: no distance and no direction either way.
  EXPECT_EQ(dist[0][3], 0.0f);
  // Identical centres give the zero vector, for which Direction returns 0 without calling atan2.
  EXPECT_EQ(dist[3][0], 0.0f);
  EXPECT_EQ(dir[0][3], 0.0f);
  EXPECT_EQ(dir[3][0], 0.0f);
}

// The point (5, 0) is 5 away from the first two keys, and (0, 10) is 10 away from the first and
// the last. At infinity no distance is ever finite, so each key replaces the one before it.
TEST(KeyboardNearestKeyTest, CornerCases) {
  std::unique_ptr<Keyboard> kb =
      Keyboard::Create(MakeLayout({{97, 0, 0}, {98, 10, 0}, {99, 0, 20}}));
  ASSERT_NE(kb, nullptr);
  struct Case {
    float x, y;
    int32_t code;
  };
  const Case cases[] = {
      {1, 1, 97},         {9, -3, 98},      {2, 18, 99},
      {5, 0, 97},          // Tie between the first two: the earlier key.
      {0, 10, 97},         // Tie between the first and the last.
      {-kInf, -kInf, 99},  // Infinitely far from all: the last key.
      {kInf, 0, 99},      {kNaN, kNaN, 97},  // NaN: the first key stays.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kb->NearestKey(c.x, c.y), c.code) << c.x << ", " << c.y;
  }
}

// Code 7 appears at indexes 3 and 7 and must give the first. Most codes differ from their index,
// so returning the code by mistake would be noticed.
TEST(KeyboardKeyIndexTest, FirstMatchOrMinusOne) {
  std::vector<TestKey> keys;
  for (int32_t code : {1, 2, 3, 7, 4, 5, 6, 7}) keys.push_back({code, 0, 0});
  std::unique_ptr<Keyboard> kb = Keyboard::Create(MakeLayout(keys));
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->KeyIndexForCode(7), 3);
  EXPECT_EQ(kb->KeyIndexForCode(1), 0);
  EXPECT_EQ(kb->KeyIndexForCode(6), 6);
  EXPECT_EQ(kb->KeyIndexForCode(8), -1);
}

TEST(QwertyLayoutTest, Geometry) {
  KeyboardLayout layout;
  // A key left over from earlier use; the count of 26 below shows that it is gone.
  layout.add_keys()->set_code(1);  // Replaced, not appended to.
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  EXPECT_EQ(layout.key_width(), 100.0f);
  EXPECT_EQ(layout.key_height(), 150.0f);
  EXPECT_EQ(layout.keyboard_width(), 1000.0f);
  EXPECT_EQ(layout.keyboard_height(), 450.0f);
  ASSERT_EQ(layout.keys_size(), 26);
  // Gathers the codes in layout order. With one character per key, a position in this string is
  // also a key index, which the lookup further down relies on.
  std::string order;
  for (const Key& key : layout.keys()) {
    order.push_back(static_cast<char>(key.code()));
    EXPECT_TRUE(key.has_code() && key.has_center_x() && key.has_center_y() &&
                key.has_width() && key.has_height());
    EXPECT_EQ(key.width(), 100.0f);
    EXPECT_EQ(key.height(), 150.0f);
  }
  EXPECT_EQ(order, "qwertyuiopasdfghjklzxcvbnm");

  struct Case {
    char letter;
    float x, y;
  };
  // First and last key of each row. The second row is shifted by half a key, so 'a' is at 50 + 50
  // = 100; the third by one and a half, so 'm' is at 600 + 150 + 50 = 800.
  const Case cases[] = {{'q', 50, 75},   {'p', 950, 75},  {'a', 100, 225},
                        {'l', 900, 225}, {'z', 200, 375}, {'m', 800, 375}};
  for (const Case& c : cases) {
    const Key& key = layout.keys(static_cast<int>(order.find(c.letter)));
    EXPECT_EQ(key.center_x(), c.x) << c.letter;
    EXPECT_EQ(key.center_y(), c.y) << c.letter;
  }
}

// The key with code -1 has its left edge at 0 and its top at 100, and measures 5 by 9, so its
// centre is (2.5, 104.5). The common key size of 30 by 40 is stored separately and does not affect
// the single keys.
TEST(BuildKeyboardLayoutTest, KeysFromIntegerRectangles) {
  const KeyboardLayout layout =
      BuildKeyboardLayout(30, 40, 300, 160, {97, -1, 98}, {10, 0, 7},
                          {20, 100, 0}, {30, 5, 1}, {40, 9, 1});
  EXPECT_EQ(layout.key_width(), 30.0f);
  EXPECT_EQ(layout.key_height(), 40.0f);
  EXPECT_EQ(layout.keyboard_width(), 300.0f);
  EXPECT_EQ(layout.keyboard_height(), 160.0f);
  struct Want {
    int32_t code;
    float x, y, w, h;
  };
  const Want want[] = {
      {97, 25.0f, 40.0f, 30.0f, 40.0f},
      {-1, 2.5f, 104.5f, 5.0f, 9.0f},
      {98, 7.5f, 0.5f, 1.0f, 1.0f},
  };
  ASSERT_EQ(layout.keys_size(), 3);
  for (int i = 0; i < 3; ++i) {
    const Key& key = layout.keys(i);
    EXPECT_TRUE(key.has_code() && key.has_center_x() && key.has_center_y() &&
                key.has_width() && key.has_height());
    EXPECT_EQ(key.code(), want[i].code);
    EXPECT_EQ(key.center_x(), want[i].x);
    EXPECT_EQ(key.center_y(), want[i].y);
    EXPECT_EQ(key.width(), want[i].w);
    EXPECT_EQ(key.height(), want[i].h);
  }

  // Empty lists still give a layout with its sizes set; it is Keyboard::Create that refuses it.
  const KeyboardLayout empty =
      BuildKeyboardLayout(1, 2, 3, 4, {}, {}, {}, {}, {});
  EXPECT_EQ(empty.keys_size(), 0);
  EXPECT_EQ(empty.keyboard_height(), 4.0f);
  testing_support::LogCapture log;
  EXPECT_EQ(Keyboard::Create(empty), nullptr);
}

TEST(BuildKeyboardLayoutDeathTest, ListsShorterThanTheLeftsAreAFault) {
  // Only the widths list is short here, with one element for two left edges.
  EXPECT_DEATH(BuildKeyboardLayout(1, 1, 1, 1, {97, 98}, {0, 1}, {0, 1}, {1},
                                   {1, 1}),
               "Check failed");
}

// bsearch needs ascending order, and the strict comparison also rules out two entries for one
// capital, between which the search could pick either.
TEST(FoldingTest, LowerCaseTableIsSortedForBinarySearch) {
  for (int i = 1; i < kLowerCaseTableSize; ++i) {
    EXPECT_LT(kLowerCaseTable[i - 1].upper, kLowerCaseTable[i].upper) << i;
  }
  // The ends show that ASCII lies below the table, which is why FoldCase handles 'A' to 'Z'
  // itself.
  EXPECT_EQ(kLowerCaseTable[0].upper, 0x00C0);
  EXPECT_EQ(kLowerCaseTable[kLowerCaseTableSize - 1].upper, 0xFF3A);
}

// Includes mappings that are easy to get wrong: 0x0130 and 0x212A lead down into ASCII, and the
// capital and title-case forms 0x01C4 and 0x01C5 share one lower-case form.
TEST(FoldingTest, ToLowerCodepoint) {
  const struct {
    int32_t in, out;
  } cases[] = {
      {0x00C0, 0x00E0},
      {0x0130, 0x0069},
      {0x01C4, 0x01C6},
      {0x01C5, 0x01C6},
      {0x03F4, 0x03B8},
      {0x10A0, 0x2D00},
      {0x1E9E, 0x00DF},
      {0x2126, 0x03C9},
      {0x212A, 0x006B},
      {0x212B, 0x00E5},
      {0x2160, 0x2170},
      {0x24B6, 0x24D0},
      {0xFF21, 0xFF41},
      {0xFF3A, 0xFF5A},
      // Already lower, or mapped only after Unicode 6.0: unchanged.
      {0x00E9, 0x00E9},
      {0x037F, 0x037F},
      {0x0528, 0x0528},
      {0x10C7, 0x10C7},
      {0x13A0, 0x13A0},
      {0x13F5, 0x13F5},
      {0x1C90, 0x1C90},
      {0x2CF2, 0x2CF2},
      {0xA698, 0xA698},
      {0xA792, 0xA792},
      {0xA7AA, 0xA7AA},
      // ASCII capitals are the callers' business; beyond the BMP nothing.
      {'A', 'A'},
      {0x1F600, 0x1F600},
      {0x10400, 0x10400},
      {-1, -1},
  };
  for (const auto& c : cases) {
    // Prints the character in hexadecimal on failure, as the table above writes it.
    EXPECT_EQ(ToLowerCodepoint(c.in), c.out) << std::hex << c.in;
  }
}

// The base column is the raw table entry with its case kept, and the folded column is what
// FoldLetter makes of it. 0x0401 goes to 0x0415 and then 0x0435, while 0x0419 is its own base and
// only changes case to 0x0439.
TEST(FoldingTest, BaseLettersAndFoldedLetters) {
  const struct {
    int32_t in, base, folded;
  } cases[] = {
      {'a', 'a', 'a'},          {'Q', 'Q', 'q'},
      {0x0085, 0x0085, 0x0085}, {0x00A0, 0x0020, 0x20},
      {0x00B2, '2', '2'},       {0x00B5, 0x03BC, 0x03BC},
      {0x00C4, 'A', 'a'},       {0x00C9, 'E', 'e'},
      {0x00D8, 'O', 'o'},       {0x00DF, 's', 's'},
      {0x0131, 'I', 'i'},       {0x0132, 'I', 'i'},
      {0x017F, 's', 's'},       {0x01E0, 'A', 'a'},
      {0x0385, 0x00A8, 0x00A8}, {0x0390, 0x03CA, 0x03CA},
      {0x0401, 0x0415, 0x0435}, {0x0419, 0x0419, 0x0439},
      {0x044A, 0x044C, 0x044C},
  };
  for (const auto& c : cases) {
    // Guards the direct table access that follows; FoldLetter has its own range check.
    ASSERT_LT(c.in, kBaseLetterTableSize);
    EXPECT_EQ(kBaseLetterTable[c.in], c.base) << std::hex << c.in;
    EXPECT_EQ(FoldLetter(c.in), c.folded) << std::hex << c.in;
  }
  // Above the table only the case is folded.
  EXPECT_EQ(FoldLetter(0x1E9E), 0x00DF);
  // Negative codes, such as those of function keys, skip both steps and come back unchanged.
  EXPECT_EQ(FoldLetter(-3), -3);
}

// The capital 0x00C4 has no entry of its own, so callers that pass unfolded text would miss its
// spelling.
TEST(FoldingTest, OnlyLowerCaseFormsHaveExpansions) {
  EXPECT_THAT(GetExpansion(0x00E4), ElementsAre('a', 'e'));
  EXPECT_THAT(GetExpansion(0x00F6), ElementsAre('o', 'e'));
  EXPECT_THAT(GetExpansion(0x00FC), ElementsAre('u', 'e'));
  EXPECT_THAT(GetExpansion(0x0153), ElementsAre('o', 'e'));
  EXPECT_TRUE(GetExpansion(0x00C4).empty());
  EXPECT_TRUE(GetExpansion('a').empty());
}

// The letter keyboard, plus keys with the given codes at its end.
std::unique_ptr<Keyboard> LettersPlus(const std::vector<int32_t>& extra) {
  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  for (int32_t code : extra) {
    Key* key = layout.add_keys();
    key->set_code(code);
    // The centre y and the sizes stay unset and read as 0, which Create accepts. The extra keys
    // share one centre, which does no harm because these tests look keys up by code.
    key->set_center_x(1000.0f);
  }
  return Keyboard::Create(layout);
}

// Without accented keys, 0x00C9 falls back to its base 'e', while 0x0152 is lower-cased to 0x0153
// and reaches 'o' through its spelling. Characters for which none of the steps finds a key, such
// as '3', give an empty list.
TEST(KeysForCodepointTest, LetterKeyboard) {
  std::unique_ptr<Keyboard> kb = LettersPlus({});
  ASSERT_NE(kb, nullptr);
  // Expected indexes are looked up by code, so the rows do not depend on where the letters sit in
  // the layout.
  auto key = [&](int32_t code) { return kb->KeyIndexForCode(code); };
  const struct {
    int32_t c;
    std::vector<int16_t> keys;
  } cases[] = {
      {'e', {key('e')}},    {'A', {key('a')}},    {0x00C9, {key('e')}},
      {0x00D1, {key('n')}}, {0x00DF, {key('s')}}, {0x00E4, {key('a')}},
      {0x00C4, {key('a')}}, {0x00FC, {key('u')}}, {0x0153, {key('o')}},
      {0x0152, {key('o')}}, {0x0131, {key('i')}}, {'3', {}},
      {0x00B2, {}},         {0x0416, {}},         {-4, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kb->KeysForCodepoint(c.c), c.keys) << std::hex << c.c;
  }
}

// With accented keys present the base key still comes first and the character's own key second.
// Capitals give the same lists as their lower-case forms, and 0x00B2 reaches the '2' key through
// its base.
TEST(KeysForCodepointTest, ExtraKeys) {
  std::unique_ptr<Keyboard> kb = LettersPlus({0x00E4, '2', 0x0153, 0x00E9});
  ASSERT_NE(kb, nullptr);
  auto key = [&](int32_t code) { return kb->KeyIndexForCode(code); };
  EXPECT_EQ(kb->KeysForCodepoint(0x00E4),
            (std::vector<int16_t>{key('a'), key(0x00E4)}));
  EXPECT_EQ(kb->KeysForCodepoint(0x00C4),
            (std::vector<int16_t>{key('a'), key(0x00E4)}));
  EXPECT_EQ(kb->KeysForCodepoint(0x00B2), (std::vector<int16_t>{key('2')}));
  EXPECT_EQ(kb->KeysForCodepoint(0x00C9),
            (std::vector<int16_t>{key('e'), key(0x00E9)}));
  // œ has its own key, which is also its base: that key alone.
  EXPECT_EQ(kb->KeysForCodepoint(0x0153), (std::vector<int16_t>{key(0x0153)}));
}

// Follows a two-letter spelling from both sides: which key comes next, and whether the present key
// already suffices. For 0x00E4 on 'a' both hold, since 'a' is its base and 'e' may still follow.
TEST(ExpansionTest, NextKeyAndCompleteness) {
  std::unique_ptr<Keyboard> kb = LettersPlus({});
  ASSERT_NE(kb, nullptr);
  const int16_t a = kb->KeyIndexForCode('a');
  const int16_t e = kb->KeyIndexForCode('e');
  const int16_t o = kb->KeyIndexForCode('o');
  EXPECT_EQ(kb->ExpansionNextKey(0x00E4, a), e);
  EXPECT_EQ(kb->ExpansionNextKey(0x00C4, a), e);  // Lower-cased first.
  EXPECT_EQ(kb->ExpansionNextKey(0x00E4, e), -1);
  EXPECT_EQ(kb->ExpansionNextKey(0x0153, o), e);
  EXPECT_EQ(kb->ExpansionNextKey('e', e), -1);
  // 0x00E9 has 'e' as its base but no two-letter spelling, so nothing follows.
  EXPECT_EQ(kb->ExpansionNextKey(0x00E9, e), -1);

  EXPECT_TRUE(kb->IsExpansionComplete(0x00E4, a));
  EXPECT_FALSE(kb->IsExpansionComplete(0x00E4, e));
  // 0x0153 is its own base and has no key here, so 'o' alone does not complete it.
  EXPECT_FALSE(kb->IsExpansionComplete(0x0153, o));
  EXPECT_TRUE(kb->IsExpansionComplete(0x00E9, e));
  // ä itself has no key, so "no key" completes it.
  EXPECT_TRUE(kb->IsExpansionComplete(0x00E4, -1));
  // 'e' has a key, so -1 matches neither its base nor its own index.
  EXPECT_FALSE(kb->IsExpansionComplete('e', -1));

  // A missing second letter gives no next key.
  std::unique_ptr<Keyboard> no_e = Keyboard::Create(
      BuildKeyboardLayout(10, 10, 10, 10, {'a'}, {0}, {0}, {10}, {10}));
  ASSERT_NE(no_e, nullptr);
  // Index 0 is the 'a' key and matches the first letter; the lookup of 'e' then finds nothing and
  // its -1 is passed on.
  EXPECT_EQ(no_e->ExpansionNextKey(0x00E4, 0), -1);
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
