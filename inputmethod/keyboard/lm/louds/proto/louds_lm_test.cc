/*
 * Feeds hand-encoded wire bytes to the LoudsLmParams parser and pins what a caller then reads:
 * values, presence, unknown fields and element order. Further cases parse into a filled message,
 * parse malformed input, and reuse elements after Clear. Each test builds its own messages, so no
 * state passes between them.
 */
#include <string>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/proto/testing/message_fields.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"

namespace keyboard {
namespace lm {
namespace {

// The explicit size keeps zero bytes in the string: "\x08\x00" read as a C string would end after
// one byte.
std::string Bytes(const char* data, size_t size) { return std::string(data, size); }

// The loaders accept a model only for format version 86736212, so what the
// parser leaves in the field decides whether a model file loads.
TEST(LoudsLmParamsParseTest, FormatVersion) {
  struct Case {
    const char* name;
    std::string input;
    int32_t value;
    bool present;
    std::string unrecognised;
  };
  // 0x08 is field 1 as a varint. The payload d4 fa ad 29 holds seven bits per byte, lowest first:
  // 84 + (122 << 7) + (45 << 14) + (41 << 21) = 86736212.
  const Case cases[] = {
      {"absent", "", 86736212, false, ""},
      {"undeclared 5", Bytes("\x08\x05", 2), 86736212, false, Bytes("\x08\x05", 2)},
      {"undeclared 7", Bytes("\x08\x07", 2), 86736212, false, Bytes("\x08\x07", 2)},
      {"explicit 0", Bytes("\x08\x00", 2), 0, true, ""},
      {"explicit current", Bytes("\x08\xd4\xfa\xad\x29", 5), 86736212, true, ""},
      {"undeclared after 0", Bytes("\x08\x00\x08\x05", 4), 0, true, Bytes("\x08\x05", 2)},
      {"0 after undeclared", Bytes("\x08\x05\x08\x00", 4), 0, true, Bytes("\x08\x05", 2)},
  };
  for (const Case& c : cases) {
    LoudsLmParams params;
    // Set beforehand so that a parse that kept old contents would show up as presence in the
    // "absent" case.
    params.set_format_version(LoudsLmParams::INVALID_FORMAT_VERSION);
    ASSERT_TRUE(params.ParseFromString(c.input)) << c.name;
    EXPECT_EQ(params.format_version(), c.value) << c.name;
    EXPECT_EQ(params.has_format_version(), c.present) << c.name;
    EXPECT_EQ(params.unknown_fields(), c.unrecognised) << c.name;
  }
}

TEST(LoudsLmParamsParseTest, RepeatedFieldsKeepTheirOrder) {
  LoudsLmParams params;
  // badwords "a", "bc", "\xff" (no UTF-8 check); dynamic_lm_properties {name_substring "x",
  // weight 0.5}, {name_substring "y"}.
  ASSERT_TRUE(params.ParseFromString(Bytes(
      "\x3a\x01\x61\x3a\x02\x62\x63\x3a\x01\xff"
      "\x4a\x08\x0a\x01\x78\x15\x00\x00\x00\x3f"
      "\x4a\x03\x0a\x01\x79", 25)));
  ASSERT_EQ(params.badwords_size(), 3);
  EXPECT_EQ(params.badwords(0), "a");
  EXPECT_EQ(params.badwords(1), "bc");
  EXPECT_EQ(params.badwords(2), "\xff");
  ASSERT_EQ(params.dynamic_lm_properties_size(), 2);
  EXPECT_EQ(params.dynamic_lm_properties(0).name_substring(), "x");
  EXPECT_EQ(params.dynamic_lm_properties(0).weight(), 0.5f);
  EXPECT_EQ(params.dynamic_lm_properties(1).name_substring(), "y");
  EXPECT_FALSE(params.dynamic_lm_properties(1).has_weight());
}

TEST(LoudsLmParamsParseTest, ParsingStartsFromTheDefaults) {
  LoudsLmParams params;
  testing_support::FillAll(&params);
  ASSERT_TRUE(params.ParseFromString(Bytes("\x30\x09", 2)));  // content_version 9
  EXPECT_EQ(params.content_version(), 9);
  // The input did set this field; clearing it lets the loop expect the default and absence for it
  // too.
  params.clear_content_version();
  for (const testing_support::FieldRow& row : testing_support::DefaultRows(params)) {
    EXPECT_EQ(row.actual, row.expected) << row.field;
    EXPECT_FALSE(row.present) << row.field;
  }
}

// A failed parse is reported by the loader; what was read before the fault
// stays in the message.
TEST(LoudsLmParamsParseTest, MalformedInputFails) {
  struct Case {
    const char* name;
    std::string input;
  };
  // Each input starts with 30 09, content_version 9, so the checks below can see that it survives
  // the later fault. A varint may take at most ten bytes, and 0x26 is field 4 with wire type 6,
  // which does not exist.
  const Case cases[] = {
      {"truncated float", Bytes("\x30\x09\x15\x00\x00", 5)},
      {"length beyond the input", Bytes("\x30\x09\x3a\x05\x61", 5)},
      {"broken varint", Bytes("\x30\x09\x20\x80", 4)},
      {"eleven-byte varint",
       Bytes("\x30\x09\x20\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 14)},
      {"wire type 6", Bytes("\x30\x09\x26\x01", 4)},
      {"end-group tag", Bytes("\x30\x09\x0c", 3)},
      {"tag 0", Bytes("\x30\x09\x00", 3)},
  };
  for (const Case& c : cases) {
    LoudsLmParams params;
    EXPECT_FALSE(params.ParseFromString(c.input)) << c.name;
    EXPECT_EQ(params.content_version(), 9) << c.name;
    EXPECT_TRUE(params.has_content_version()) << c.name;
  }
}

TEST(LoudsLmParamsParseTest, ClearKeepsRepeatedElementsForReuse) {
  LoudsLmParams params;
  params.add_badwords("offensive");
  DynamicLmProperties* properties = params.add_dynamic_lm_properties();
  properties->set_name_substring("user");
  params.Clear();
  EXPECT_EQ(params.badwords_size(), 0);
  EXPECT_EQ(params.dynamic_lm_properties_size(), 0);
  // The same pointer comes back because Clear keeps the element allocated, which is also why
  // reading through properties is still valid here.
  EXPECT_EQ(params.add_dynamic_lm_properties(), properties);
  EXPECT_FALSE(properties->has_name_substring());
  EXPECT_EQ(*params.add_badwords(), "");
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
