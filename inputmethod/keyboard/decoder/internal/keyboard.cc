/*
 * Builds the index-based working copy of a layout and answers which keys can type a given
 * character. Create checks the layout, the constructor copies it into parallel arrays, and
 * ComputeKeyPairs then fills the distance and direction matrices. Character lookups lower the case
 * first, then use the base-letter table and a small table of two-letter spellings to find keys by
 * code. The two layout builders at the end produce input for Create. A missing key is reported as
 * -1 throughout.
 */
#include "inputmethod/keyboard/decoder/internal/keyboard.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace {

constexpr int64_t kMaxKeys = input_limits::kMaxKeysPerLayout;  // well within int16 indexes
// NaN fails the first comparison and positive infinity the second.
bool IsPositiveAndFinite(float v) { return v > 0.0f && std::isfinite(v); }
}  // namespace

// Refuses bad input before anything is built, so the constructor can copy without checks. The
// sizes of individual keys are not examined, only the common key size and the centres.
std::unique_ptr<Keyboard> Keyboard::Create(const KeyboardLayout& layout) {
  if (layout.keys_size() < 1) {
    LOG(ERROR) << "Cannot create a keyboard with 0 valid keys";
    return nullptr;
  }
  if (layout.keys_size() > kMaxKeys) {
    LOG(ERROR) << "Cannot create a keyboard with " << layout.keys_size()
               << " keys: at most " << kMaxKeys << " are supported";
    return nullptr;
  }
  if (!IsPositiveAndFinite(layout.key_width()) ||
      !IsPositiveAndFinite(layout.key_height())) {
    LOG(ERROR) << "Cannot create a keyboard with key size "
               << layout.key_width() << " x " << layout.key_height();
    return nullptr;
  }
  for (int i = 0; i < layout.keys_size(); ++i) {
    const Key& key = layout.keys(i);
    if (!std::isfinite(key.center_x()) || !std::isfinite(key.center_y())) {
      LOG(ERROR) << "Cannot create a keyboard with key " << i << " centred at ("
                 << key.center_x() << ", " << key.center_y() << ")";
      return nullptr;
    }
  }
  std::unique_ptr<Keyboard> keyboard(new Keyboard(layout));
  keyboard->ComputeKeyPairs();
  return keyboard;
}

// Fills the per-key arrays in layout order, so one index addresses the same key in each of them.
// The matrices stay empty until ComputeKeyPairs has run.
Keyboard::Keyboard(const KeyboardLayout& layout)
    : num_keys_(layout.keys_size()),
      key_width_(layout.key_width()),
      key_height_(layout.key_height()),
      keyboard_width_(layout.keyboard_width()),
      keyboard_height_(layout.keyboard_height()) {
  key_codes_.reserve(num_keys_);
  key_center_xs_.reserve(num_keys_);
  key_center_ys_.reserve(num_keys_);
  key_widths_.reserve(num_keys_);
  key_heights_.reserve(num_keys_);
  for (const Key& key : layout.keys()) {
    key_codes_.push_back(key.code());
    key_center_xs_.push_back(key.center_x());
    key_center_ys_.push_back(key.center_y());
    key_widths_.push_back(key.width());
    key_heights_.push_back(key.height());
  }
}

// Needs the centre arrays filled first. Memory grows with the square of the key count: 1024 keys
// take about 4 MiB of floats per matrix.
void Keyboard::ComputeKeyPairs() {
  const size_t n = num_keys_;
  key_distances_.assign(n, std::vector<float>(n, 0.0f));
  key_directions_.assign(n, std::vector<float>(n, 0.0f));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // The diagonal keeps the 0 it was assigned above.
      if (i == j) continue;
      key_distances_[i][j] =
          PointDistance(key_center_xs_[i], key_center_ys_[i], key_center_xs_[j],
                        key_center_ys_[j]);
      // Two keys on one centre have no direction.
      key_directions_[i][j] = Direction(key_center_xs_[j] - key_center_xs_[i],
                                        key_center_ys_[j] - key_center_ys_[i]);
    }
  }
}

// Scans linearly with a strict comparison, so a later key at equal distance does not replace an
// earlier one. For a NaN point the first key is taken because best is still infinite; best then
// becomes NaN, both comparisons fail from there on, and the first key stays.
int32_t Keyboard::NearestKey(float x, float y) const {
  constexpr float kMaxFinite = std::numeric_limits<float>::max();
  float best = std::numeric_limits<float>::infinity();
  int32_t code = 0;
  for (int32_t i = 0; i < num_keys_; ++i) {
    const float d = PointDistance(x, y, key_center_xs_[i], key_center_ys_[i]);
    // While nothing finite has been seen every key takes over, so a point at
    // infinity lands on the last key.
    if (best > d || best > kMaxFinite) {
      best = d;
      code = key_codes_[i];
    }
  }
  return code;
}

int16_t Keyboard::KeyIndexForCode(int32_t code) const {
  for (int32_t i = 0; i < num_keys_; ++i) {
    if (key_codes_[i] == code) return static_cast<int16_t>(i);
  }
  return -1;
}

namespace {

// Built at load and never destroyed: application threads may still be
// decoding while static destructors run at exit.
const std::unordered_map<int32_t, std::vector<int32_t>>& kTwoLetterExpansions =
    *new std::unordered_map<int32_t, std::vector<int32_t>>{
        {0x00E4, {'a', 'e'}},
        {0x00F6, {'o', 'e'}},
        {0x00FC, {'u', 'e'}},
        {0x0153, {'o', 'e'}},
    };
// Gives GetExpansion something lasting to return by reference when a character has no entry.
const std::vector<int32_t>& kNoExpansion = *new std::vector<int32_t>();

// c lower-cased, and its base letter lower-cased.
struct BaseFolding {
  int32_t lower;
  int32_t base;
};

// The table is indexed with the lower-cased character, and its result is folded again because a
// base can be a capital: 0x0131 has base 'I', which becomes 'i'. Characters outside the table are
// their own base.
BaseFolding FoldToBase(int32_t c) {
  const int32_t lower = FoldCase(c);
  int32_t base = lower;
  if (lower >= 0 && lower < kBaseLetterTableSize) {
    base = kBaseLetterTable[lower];
  }
  return {lower, FoldCase(base)};
}

}  // namespace

// Lists candidate keys in the order base letter, first letter of the two-letter spelling, own key,
// leaving out those equal to the base key. With an extra key for 0x00E4, that character gives the
// 'a' key and then its own; its spelling also starts with 'a' and adds nothing.
std::vector<int16_t> Keyboard::KeysForCodepoint(int32_t c) const {
  std::vector<int16_t> keys;
  if (num_keys_ < 1) return keys;
  const BaseFolding folded = FoldToBase(c);
  const int16_t base_key = KeyIndexForCode(folded.base);
  if (base_key != -1) {
    keys.push_back(base_key);
    // A plain letter, or one whose only key is its own.
    if (folded.lower == folded.base) return keys;
  }
  // Matters when the base has no key. 0x0153 is its own base, so on a plain letter keyboard only
  // its spelling leads to a key, that of 'o'.
  const std::vector<int32_t>& expansion = GetExpansion(folded.lower);
  if (!expansion.empty()) {
    const int16_t first_key = KeyIndexForCode(expansion[0]);
    if (first_key != -1 && first_key != base_key) keys.push_back(first_key);
  }
  const int16_t own_key = KeyIndexForCode(folded.lower);
  if (own_key != -1 && own_key != base_key) keys.push_back(own_key);
  return keys;
}

// Tells which key must follow when a character is typed as two letters: for 0x00E4 on the 'a' key
// the answer is the 'e' key. The result is -1 when there is no spelling, when key is not that of
// the first letter, or when the second letter has no key.
int16_t Keyboard::ExpansionNextKey(int32_t c, int16_t key) const {
  const std::vector<int32_t>& expansion = GetExpansion(FoldCase(c));
  if (expansion.empty() || num_keys_ < 1) return -1;
  if (key != KeyIndexForCode(expansion[0])) return -1;
  return KeyIndexForCode(expansion[1]);
}

// True when this one key is enough for the character. For 0x00E4 the 'a' key is, being its base;
// for 0x0153 the 'o' key is not, because that character is its own base and 'o' only begins its
// spelling.
bool Keyboard::IsExpansionComplete(int32_t c, int16_t key) const {
  const BaseFolding folded = FoldToBase(c);
  return key == KeyIndexForCode(folded.base) ||
         key == KeyIndexForCode(folded.lower);
}

// Comparator for bsearch. Both values are 16 bits wide and widened to int, so the subtraction
// cannot overflow.
int CompareCaseEntries(const void* a, const void* b) {
  return static_cast<int>(static_cast<const CaseEntry*>(a)->upper) -
         static_cast<int>(static_cast<const CaseEntry*>(b)->upper);
}

int32_t ToLowerCodepoint(int32_t c) {
  // Must come before the narrowing below, which would turn 0x10400 into 0x0400 and look up a
  // different character.
  if (c < 0 || c > 0xFFFF) return c;
  const CaseEntry key = {static_cast<uint16_t>(c), 0};
  // Binary search depends on the table being sorted by upper. The 0 in the search key is ignored,
  // since the comparator reads only upper.
  const void* found = std::bsearch(&key, kLowerCaseTable, kLowerCaseTableSize,
                                   sizeof(CaseEntry), CompareCaseEntries);
  return found == nullptr ? c : static_cast<const CaseEntry*>(found)->lower;
}

// ASCII capitals are handled here because the table starts at 0x00C0; 'A' is 65 and becomes 97.
int32_t FoldCase(int32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 128) return ToLowerCodepoint(c);
  return c;
}

// Takes the base first and folds the case afterwards: 0x00C9 becomes 'E', then 'e'.
int32_t FoldLetter(int32_t c) {
  if (c >= 0 && c < kBaseLetterTableSize) c = kBaseLetterTable[c];
  return FoldCase(c);
}

// Only lower-case characters are in the map, so callers fold the case before asking.
const std::vector<int32_t>& GetExpansion(int32_t c) {
  const auto it = kTwoLetterExpansions.find(c);
  return it == kTwoLetterExpansions.end() ? kNoExpansion : it->second;
}

// Existing keys are cleared, so a layout can be reused. With 100 by 150 keys, 'z' opens the third
// row at x = 0 + 150 + 50 = 200 and y = 300 + 75 = 375.
void BuildQwertyLayout(float key_width, float key_height,
                       KeyboardLayout* layout) {
  static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr float kRowOffsets[] = {0.0f, 0.5f, 1.5f};
  layout->set_key_width(key_width);
  layout->set_key_height(key_height);
  layout->set_keyboard_width(10 * key_width);
  layout->set_keyboard_height(3 * key_height);
  layout->clear_keys();
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      Key* key = layout->add_keys();
      key->set_code(static_cast<unsigned char>(kRows[r][i]));
      key->set_center_x(i * key_width + kRowOffsets[r] * key_width +
                        key_width / 2);
      key->set_center_y(r * key_height + key_height / 2);
      key->set_width(key_width);
      key->set_height(key_height);
    }
  }
}

// Converts left and top edges to centres: a left edge of 0 with width 5 gives 2.5.
KeyboardLayout BuildKeyboardLayout(
    int32_t key_width, int32_t key_height, int32_t keyboard_width,
    int32_t keyboard_height, const std::vector<int32_t>& codes,
    const std::vector<int32_t>& lefts, const std::vector<int32_t>& tops,
    const std::vector<int32_t>& widths, const std::vector<int32_t>& heights) {
  const size_t n = lefts.size();
  // Longer lists are accepted and their extra elements ignored; a shorter one would be read past
  // its end in the loop.
  CHECK(codes.size() >= n && tops.size() >= n && widths.size() >= n &&
        heights.size() >= n);
  KeyboardLayout layout;
  layout.set_key_width(static_cast<float>(key_width));
  layout.set_key_height(static_cast<float>(key_height));
  layout.set_keyboard_width(static_cast<float>(keyboard_width));
  layout.set_keyboard_height(static_cast<float>(keyboard_height));
  for (size_t i = 0; i < n; ++i) {
    const float width = static_cast<float>(widths[i]);
    const float height = static_cast<float>(heights[i]);
    Key* key = layout.add_keys();
    key->set_code(codes[i]);
    key->set_center_x(static_cast<float>(lefts[i]) + 0.5f * width);
    key->set_center_y(static_cast<float>(tops[i]) + 0.5f * height);
    key->set_width(width);
    key->set_height(height);
  }
  return layout;
}

}  // namespace decoder
}  // namespace keyboard
