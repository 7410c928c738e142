/*
 * Pins how the parameter, layout, touch and debug messages behave: defaults, stored field numbers,
 * clearing, merging, copying and parsing. Tests fill messages with FillAll, list what they write
 * with TagLayout, and pass the rows of DefaultRows to ExpectDefaults, which checks values and
 * presence. The byte strings are protobuf wire format, where a tag is the field number times 8
 * plus the wire type. Several tests compare addresses instead of values, because sharing or
 * reusing a sub-message is part of what they check.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/proto/android-decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-debug.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/testing/message_fields.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"

namespace {

using keyboard::decoder::DecoderDebug;
using keyboard::decoder::DecoderDebug_Candidate;
using keyboard::decoder::DecoderDebug_Iteration;
using keyboard::decoder::DecoderDebug_Result;
using keyboard::decoder::DecoderDebug_Token;
using keyboard::decoder::DecoderDebugParams;
using keyboard::decoder::DecoderParams;
using keyboard::decoder::GestureSpatialParams;
using keyboard::decoder::Key;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::TapSpatialParams;
using keyboard::decoder::TouchData;
using keyboard::decoder::TouchPoint;
using keyboard::decoder::android::AndroidDecoderParams;
using keyboard::decoder::android::DynamicLmParams;
using keyboard::lm::DynamicLmProperties;
using keyboard::lm::LoudsLmParams;
using testing_support::DefaultRows;
using testing_support::FieldRow;
using testing_support::FillAll;
using testing_support::TagLayout;

// The rows of one message, with the name or path that failures are reported under.
struct RowsCase {
  std::string where;
  std::vector<FieldRow> rows;
};

// Uses EXPECT throughout, so one run lists each field that is off instead of stopping at the
// first.
void ExpectDefaults(const std::vector<RowsCase>& cases) {
  for (const RowsCase& c : cases) {
    for (const FieldRow& row : c.rows) {
      EXPECT_EQ(row.actual, row.expected) << c.where << "." << row.field;
      // A field set to its own default reads the same as an absent one, so the value alone does
      // not prove that it was never set.
      EXPECT_FALSE(row.present) << c.where << "." << row.field;
    }
  }
}

// The parameter defaults are the decoder's tuning constants; absent
// sub-messages must show them through, at every level of nesting.
TEST(MessageDefaultsTest, EveryFieldReadsItsDefaultAndIsAbsent) {
  // These are const, so the reads below go through the const accessors, which do not create the
  // sub-messages they return.
  const AndroidDecoderParams android;
  const LoudsLmParams louds;
  const DecoderParams decoder;
  const DecoderDebug debug;
  // The same message type is read on its own and through the parents that hold it.
  // GestureSpatialParams, for one, is reached directly, from DecoderParams, and through the
  // decoder_params of both AndroidDecoderParams and LoudsLmParams.
  ExpectDefaults({
      {"GestureSpatialParams", DefaultRows(GestureSpatialParams())},
      {"GestureSpatialParams::default_instance",
       DefaultRows(GestureSpatialParams::default_instance())},
      {"DecoderParams.gesture_spatial_params", DefaultRows(decoder.gesture_spatial_params())},
      {"AndroidDecoderParams.decoder_params.gesture_spatial_params",
       DefaultRows(android.decoder_params().gesture_spatial_params())},
      {"LoudsLmParams.decoder_params.gesture_spatial_params",
       DefaultRows(louds.decoder_params().gesture_spatial_params())},
      {"TapSpatialParams", DefaultRows(TapSpatialParams())},
      {"DecoderParams.tap_spatial_params", DefaultRows(decoder.tap_spatial_params())},
      {"AndroidDecoderParams.decoder_params.tap_spatial_params",
       DefaultRows(android.decoder_params().tap_spatial_params())},
      {"LoudsLmParams.decoder_params.tap_spatial_params",
       DefaultRows(louds.decoder_params().tap_spatial_params())},
      {"DecoderParams", DefaultRows(decoder)},
      {"DecoderParams::default_instance", DefaultRows(DecoderParams::default_instance())},
      {"AndroidDecoderParams.decoder_params", DefaultRows(android.decoder_params())},
      {"LoudsLmParams.decoder_params", DefaultRows(louds.decoder_params())},
      {"DynamicLmParams", DefaultRows(DynamicLmParams())},
      {"AndroidDecoderParams.dynamic_lm_params", DefaultRows(android.dynamic_lm_params())},
      {"AndroidDecoderParams", DefaultRows(android)},
      {"DynamicLmProperties", DefaultRows(DynamicLmProperties())},
      {"LoudsLmParams", DefaultRows(louds)},
      {"LoudsLmParams::default_instance", DefaultRows(LoudsLmParams::default_instance())},
      {"Key", DefaultRows(Key())},
      {"KeyboardLayout", DefaultRows(KeyboardLayout())},
      {"TouchPoint", DefaultRows(TouchPoint())},
      {"TouchData", DefaultRows(TouchData())},
      {"DecoderDebug.resampled_touch_data", DefaultRows(debug.resampled_touch_data())},
      {"DecoderDebug", DefaultRows(debug)},
      {"DecoderDebug.Result", DefaultRows(DecoderDebug_Result())},
      {"DecoderDebug.Token", DefaultRows(DecoderDebug_Token())},
      {"DecoderDebug.Iteration", DefaultRows(DecoderDebug_Iteration())},
      {"DecoderDebug.Candidate", DefaultRows(DecoderDebug_Candidate())},
  });
}

TEST(MessageDefaultsTest, CornerAngleThresholdIsNotTheFloatNearestPiOverEight) {
  // Pi / 8 is 0.39269908..., about 8e-8 above the six-decimal default, while floats of this size
  // lie about 3e-8 apart. The two are therefore different floats, and putting pi / 8 in place of
  // the literal would move the threshold.
  const float threshold = GestureSpatialParams().corner_angle_threshold();
  const float pi_over_8 = static_cast<float>(3.14159265358979323846 / 8);
  EXPECT_EQ(threshold, 0.392699f);
  EXPECT_NE(threshold, pi_over_8);
  EXPECT_LT(threshold, pi_over_8);
}

TEST(MessageDefaultsTest, AbsentSubMessagesReadAsTheDefaultInstances) {
  const DecoderParams decoder;
  // Compares addresses: an absent sub-message is read from the one shared default instance, and
  // nothing is allocated for it.
  EXPECT_EQ(&decoder.gesture_spatial_params(), &GestureSpatialParams::default_instance());
  EXPECT_EQ(&decoder.tap_spatial_params(), &TapSpatialParams::default_instance());
  const AndroidDecoderParams android;
  EXPECT_EQ(&android.decoder_params(), &DecoderParams::default_instance());
  EXPECT_EQ(&android.dynamic_lm_params(), &DynamicLmParams::default_instance());
  EXPECT_EQ(&LoudsLmParams().decoder_params(), &DecoderParams::default_instance());
  EXPECT_EQ(&DecoderDebug().resampled_touch_data(), &TouchData::default_instance());
}

// These messages reach the decoder from model files, so their field numbers
// and wire types are a stored format.
TEST(MessageLayoutTest, FieldNumbersAndWireTypes) {
  GestureSpatialParams gesture;
  FillAll(&gesture);
  // Each pair is a field number and its wire type: 0 for a varint, 2 for length-delimited data, 5
  // for a 32-bit value such as a float. Numbers 5, 8 and 9 do not occur in this message.
  EXPECT_EQ(TagLayout(gesture), "1:5 2:5 3:5 4:5 6:5 7:5 10:5 11:5 12:5 13:5 14:5 15:5 16:0");
  TapSpatialParams tap;
  FillAll(&tap);
  EXPECT_EQ(TagLayout(tap), "1:5 2:5 3:5 4:5 5:5 6:5 7:5 8:5 9:0 10:5");
  DecoderParams decoder;
  FillAll(&decoder);
  EXPECT_EQ(TagLayout(decoder), "1:5 2:0 3:0 4:0 5:0 6:5 7:5 8:5 9:5 10:2 11:2 12:0");
  DynamicLmProperties properties;
  FillAll(&properties);
  EXPECT_EQ(TagLayout(properties), "1:2 2:5");
  LoudsLmParams louds;
  FillAll(&louds);
  // 7 and 9 stand here twice because they are repeated fields, and each element is written with a
  // tag of its own.
  EXPECT_EQ(TagLayout(louds), "1:0 2:5 3:5 4:0 5:0 6:0 7:2 7:2 8:5 9:2 9:2 10:5 11:5 12:2");
  AndroidDecoderParams android;
  FillAll(&android);
  EXPECT_EQ(TagLayout(android), "1:2 2:5 3:5 4:5 5:5 6:2");
  EXPECT_EQ(TagLayout(android.dynamic_lm_params()), "6:5 7:0 8:0 9:0 10:0");
}

TEST(MessageLayoutTest, KeyboardLayoutWritesFieldsInNumberOrder) {
  KeyboardLayout layout;
  // The key is added before the width is set, yet it is written after it: key_width is field 1 and
  // keys is field 5.
  layout.add_keys()->set_code(97);
  layout.set_key_width(10.0f);
  // \x0d is tag 1:5, followed by 10.0f with its low byte first; \x2a is tag 5:2 with a length of
  // 2, holding \x08\x61, code 97. The explicit length is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(layout.SerializeAsString(),
            std::string("\x0d\x00\x00\x20\x41\x2a\x02\x08\x61", 9));
}

TEST(MessageClearTest, ClearRestoresEveryDefaultAndKeepsSubMessagesAttached) {
  LoudsLmParams louds;
  FillAll(&louds);
  // Taken before Clear so that the addresses can be compared afterwards.
  const DecoderParams* decoder = &louds.decoder_params();
  const GestureSpatialParams* gesture = &decoder->gesture_spatial_params();
  louds.Clear();
  // The same objects come back: Clear emptied the sub-messages in place and kept them for the next
  // use.
  EXPECT_EQ(louds.mutable_decoder_params(), decoder);
  EXPECT_EQ(louds.mutable_decoder_params()->mutable_gesture_spatial_params(), gesture);
  louds.Clear();  // The mutable accessors above made the fields present again.
  ExpectDefaults({
      {"LoudsLmParams", DefaultRows(louds)},
      {"LoudsLmParams.decoder_params", DefaultRows(louds.decoder_params())},
      {"LoudsLmParams.decoder_params.gesture_spatial_params",
       DefaultRows(louds.decoder_params().gesture_spatial_params())},
      {"LoudsLmParams.decoder_params.tap_spatial_params",
       DefaultRows(louds.decoder_params().tap_spatial_params())},
  });

  AndroidDecoderParams android;
  FillAll(&android);
  android.Clear();
  ExpectDefaults({
      {"AndroidDecoderParams", DefaultRows(android)},
      {"AndroidDecoderParams.dynamic_lm_params", DefaultRows(android.dynamic_lm_params())},
  });

  TouchPoint point;
  point.set_codepoint(65);
  point.set_action(TouchPoint::MOVE);
  // The default is -1 and not 0, so clearing has to restore that value as well as drop the
  // presence.
  point.clear_codepoint();
  EXPECT_EQ(point.codepoint(), -1);
  EXPECT_FALSE(point.has_codepoint());
  point.Clear();
  TouchData touch;
  touch.set_is_gesture(false);
  *touch.add_touch_points() = point;
  touch.Clear();
  ExpectDefaults({{"TouchPoint", DefaultRows(point)}, {"TouchData", DefaultRows(touch)}});
}

TEST(MessageClearTest, RepeatedElementsAreReusedWithTheirDefaults) {
  KeyboardLayout layout;
  std::vector<const Key*> before;
  for (int i = 0; i < 5; ++i) {
    Key* key = layout.add_keys();
    // Values are left in all five keys, so an element that was reused without a reset would show
    // them.
    key->set_code(97 + i);
    key->set_width(3.0f);
    before.push_back(key);
  }
  layout.Clear();
  for (int i = 0; i < 3; ++i) layout.add_keys();
  ASSERT_EQ(layout.keys_size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The same addresses in the same order: the list keeps its cleared elements, and add_keys
    // hands them out again before making new ones.
    EXPECT_EQ(&layout.keys(i), before[i]) << i;
    ExpectDefaults({{"keys(" + std::to_string(i) + ")", DefaultRows(layout.keys(i))}});
  }

  DecoderDebug debug;
  for (int i = 0; i < 5; ++i) {
    DecoderDebug_Result* result = debug.add_results();
    result->set_text("word");
    result->set_returned(true);
  }
  // Clearing a single field has to reset its elements just as Clear does for a whole message;
  // "word" must not come back in the two results added next.
  debug.clear_results();
  debug.add_results();
  debug.add_results();
  ASSERT_EQ(debug.results_size(), 2);
  ExpectDefaults({{"results(0)", DefaultRows(debug.results(0))},
                  {"results(1)", DefaultRows(debug.results(1))}});
}

TEST(MessageMergeTest, FieldSetToItsDefaultIsPresentWrittenAndMerged) {
  DecoderParams source;
  // 20 is already the default, so the only thing this call changes is the presence of the field.
  source.set_max_results(20);
  source.mutable_gesture_spatial_params()->set_allow_multiple_words(false);
  EXPECT_TRUE(source.has_max_results());
  // \x28\x14 is tag 5:0 with 20. \x52\x03 is tag 10:2 with three bytes inside: \x80\x01 is tag
  // 16:0, whose 128 takes two varint bytes, and \x00 is false.
  EXPECT_EQ(source.SerializeAsString(), std::string("\x28\x14\x52\x03\x80\x01\x00", 7));

  DecoderParams target;
  target.set_max_results(7);
  target.mutable_gesture_spatial_params()->set_allow_multiple_words(true);
  // Merging goes by presence, not by value: the source's 20 and false replace 7 and true although
  // both are defaults.
  target.MergeFrom(source);
  EXPECT_TRUE(target.has_max_results());
  EXPECT_EQ(target.max_results(), 20);
  EXPECT_TRUE(target.gesture_spatial_params().has_allow_multiple_words());
  EXPECT_FALSE(target.gesture_spatial_params().allow_multiple_words());
}

// The decoder rebuild merges a model's parameters over the service's: only
// the fields present in the model's message may change.
TEST(MessageMergeTest, NestedFieldsOverrideOneByOne) {
  AndroidDecoderParams service;
  DecoderParams* base = service.mutable_decoder_params();
  base->set_beam_size(150);
  base->set_max_results(20);
  base->mutable_gesture_spatial_params()->set_allow_multiple_words(false);
  base->mutable_gesture_spatial_params()->set_key_sigma(1.25f);
  TapSpatialParams* base_tap = base->mutable_tap_spatial_params();
  base_tap->set_completion_penalty(-4.0f);
  base_tap->set_key_sigma(0.5f);
  base_tap->set_omission_penalty(-3.0f);

  // The model sets just one field in each of its two sub-messages.
  DecoderParams model;
  model.mutable_tap_spatial_params()->set_completion_penalty(-1.0f);
  model.mutable_gesture_spatial_params()->set_allow_multiple_words(true);

  DecoderParams merged(service.decoder_params());
  // The service's values are copied first and the model's laid over them, so the model wins where
  // both set a field. completion_penalty goes from -4 to -1, while key_sigma 0.5 and
  // omission_penalty -3 stay, because the sub-message is merged and not replaced.
  merged.MergeFrom(model);
  EXPECT_EQ(merged.beam_size(), 150);
  EXPECT_EQ(merged.max_results(), 20);
  EXPECT_EQ(merged.tap_spatial_params().completion_penalty(), -1.0f);
  EXPECT_EQ(merged.tap_spatial_params().key_sigma(), 0.5f);
  EXPECT_EQ(merged.tap_spatial_params().omission_penalty(), -3.0f);
  // Neither side set this field, so the merge must not make it present by writing a default. The
  // same holds for token_pool_size below.
  EXPECT_FALSE(merged.tap_spatial_params().has_correction_penalty());
  EXPECT_TRUE(merged.gesture_spatial_params().allow_multiple_words());
  EXPECT_EQ(merged.gesture_spatial_params().key_sigma(), 1.25f);
  EXPECT_FALSE(merged.has_token_pool_size());

  // A sub-message the source holds but has cleared is absent: nothing merges.
  DecoderParams cleared;
  cleared.mutable_tap_spatial_params()->set_key_sigma(9.0f);
  cleared.clear_tap_spatial_params();
  DecoderParams untouched;
  untouched.MergeFrom(cleared);
  EXPECT_FALSE(untouched.has_tap_spatial_params());
  // A target that does hold the sub-message keeps its 0.5; the 9 set before the clear must not
  // leak through.
  merged.MergeFrom(cleared);
  EXPECT_EQ(merged.tap_spatial_params().key_sigma(), 0.5f);
}

TEST(MessageCopyTest, CopyConstructionOwnsItsSubMessages) {
  AndroidDecoderParams service;
  DecoderParams* base = service.mutable_decoder_params();
  base->set_beam_size(150);
  base->mutable_gesture_spatial_params()->set_allow_multiple_words(false);
  base->mutable_tap_spatial_params()->set_completion_penalty(-4.0f);
  // Taken before the copy exists, to be compared again once the copy is gone.
  const std::string bytes = service.SerializeAsString();
  {
    AndroidDecoderParams copy(service);
    EXPECT_EQ(copy.SerializeAsString(), bytes);
    // The copy needs sub-messages of its own, at every level; the distinct addresses show that it
    // did not just take over the pointers.
    EXPECT_NE(&copy.decoder_params(), &service.decoder_params());
    EXPECT_NE(&copy.decoder_params().gesture_spatial_params(),
              &service.decoder_params().gesture_spatial_params());
    EXPECT_NE(&copy.decoder_params().tap_spatial_params(),
              &service.decoder_params().tap_spatial_params());
    EXPECT_FALSE(copy.has_dynamic_lm_params());
    // An absent sub-message is not created by copying, so the copy reads the shared default
    // instance.
    EXPECT_EQ(&copy.dynamic_lm_params(), &DynamicLmParams::default_instance());
  }
  // Runs after the copy was destroyed. Had the two shared a sub-message, the one in service would
  // be gone by now.
  EXPECT_EQ(service.SerializeAsString(), bytes);
  EXPECT_EQ(service.decoder_params().beam_size(), 150);
}

TEST(MessageCopyTest, CopyFromReplacesWholesaleAndIntoItselfChangesNothing) {
  LoudsLmParams params;
  FillAll(&params);
  // Field 1 is a varint in this message, so the wire type fits and it is the value 5 that is not
  // recognised.
  ASSERT_TRUE(params.MergeFromString(std::string("\x08\x05", 2)));  // Kept unrecognised.
  const std::string bytes = params.SerializeAsString();
  // CopyFrom throws away the target's old contents, so copying a message into itself must not
  // empty the source before it is read. The unrecognised bytes have to survive as well.
  params.CopyFrom(params);
  EXPECT_EQ(params.SerializeAsString(), bytes);
  EXPECT_EQ(params.unknown_fields(), std::string("\x08\x05", 2));

  LoudsLmParams other;
  other.add_badwords("b");
  // other holds a single element, so the fields set by FillAll and the unrecognised bytes must
  // disappear, not mix with it.
  params.CopyFrom(other);
  EXPECT_EQ(params.SerializeAsString(), other.SerializeAsString());
  EXPECT_EQ(params.unknown_fields(), "");

  DecoderDebug_Candidate candidate;
  candidate.set_text("a");
  candidate.set_last_iteration(4);
  DecoderDebug_Candidate copy;
  // Set in the target alone, so its absence afterwards tells replacing from merging.
  copy.set_first_iteration(2);
  copy.CopyFrom(candidate);
  EXPECT_FALSE(copy.has_first_iteration());
  EXPECT_EQ(copy.text(), "a");
  EXPECT_EQ(copy.last_iteration(), 4);
}

TEST(MessageParseTest, EmptyInputGivesTheDefaults) {
  DecoderParams decoder;
  FillAll(&decoder);
  // Zero bytes are a valid message with no fields. Parsing clears the target first, so the values
  // from FillAll go even though the input sets nothing.
  ASSERT_TRUE(decoder.ParseFromString(""));
  TouchData touch;
  touch.set_is_gesture(false);
  ASSERT_TRUE(touch.ParseFromString(""));
  ExpectDefaults({{"DecoderParams", DefaultRows(decoder)}, {"TouchData", DefaultRows(touch)}});
  // With no field present, nothing is written: defaults are not stored.
  EXPECT_EQ(decoder.SerializeAsString(), "");
  EXPECT_EQ(touch.SerializeAsString(), "");
}

TEST(MessageParseTest, RepeatedFieldsAppendAndMessageFieldsMerge) {
  // keys {code 1}, keys {code 2}, keys {code 3}
  KeyboardLayout layout;
  // \x2a\x02 opens a keys element of two bytes. It occurs three times, and each occurrence adds a
  // key, in input order.
  ASSERT_TRUE(layout.ParseFromString(std::string("\x2a\x02\x08\x01\x2a\x02\x08\x02\x2a\x02\x08\x03", 12)));
  ASSERT_EQ(layout.keys_size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(layout.keys(i).code(), i + 1);

  // tap_spatial_params {key_sigma 0.5, completion_penalty -1}, then
  // tap_spatial_params {completion_penalty -3}.
  DecoderParams decoder;
  // \x5a is tag 11:2. The first occurrence holds ten bytes, \x0d with 0.5 and \x45 with -1; the
  // second holds five, \x45 with -3. With the two bytes of tag and length before each, that makes
  // 19.
  ASSERT_TRUE(decoder.ParseFromString(std::string(
      "\x5a\x0a\x0d\x00\x00\x00\x3f\x45\x00\x00\x80\xbf"
      "\x5a\x05\x45\x00\x00\x40\xc0", 19)));
  // key_sigma occurs only in the first part and survives the second; completion_penalty occurs in
  // both, and the later value wins.
  EXPECT_EQ(decoder.tap_spatial_params().key_sigma(), 0.5f);
  EXPECT_EQ(decoder.tap_spatial_params().completion_penalty(), -3.0f);
  EXPECT_FALSE(decoder.tap_spatial_params().has_omission_penalty());
}

TEST(MessageParseTest, MismatchedWireTypeIsKeptUnrecognised) {
  GestureSpatialParams gesture;
  gesture.set_spare_float_param(3.0f);
  // \x60 is 12 * 8 + 0, but this message stores field 12 as a 32-bit float, so the 7 cannot be
  // taken as its value.
  ASSERT_TRUE(gesture.MergeFromString(std::string("\x60\x07", 2)));  // Field 12 as a varint.
  EXPECT_EQ(gesture.spare_float_param(), 3.0f);
  EXPECT_EQ(gesture.unknown_fields(), std::string("\x60\x07", 2));

  // Parsing, unlike merging, drops the 3 set above, so the field is absent and reads as its
  // default of 2.
  ASSERT_TRUE(gesture.ParseFromString(std::string("\x60\x07", 2)));
  EXPECT_EQ(gesture.spare_float_param(), 2.0f);
  EXPECT_FALSE(gesture.has_spare_float_param());
}

TEST(MessageParseTest, UndeclaredActionIsKeptUnrecognisedAndWrittenBack) {
  TouchPoint point;
  // Field 1 is the action, and 6 is not a value the enum declares.
  ASSERT_TRUE(point.ParseFromString(std::string("\x08\x06", 2)));
  // To readers the field looks unset and gives the default, while the bytes are kept and written
  // back unchanged.
  EXPECT_EQ(point.action(), TouchPoint::DOWN);
  EXPECT_FALSE(point.has_action());
  EXPECT_EQ(point.SerializeAsString(), std::string("\x08\x06", 2));

  ASSERT_TRUE(point.ParseFromString(std::string("\x08\x05", 2)));
  // 5 is declared, so it is taken as a normal value and the field is present.
  EXPECT_EQ(point.action(), TouchPoint::ACTION_5);
  EXPECT_TRUE(point.has_action());

  point.set_action(TouchPoint::UP);
  // An undeclared value must not disturb one that is already set: UP stays, and stays present.
  ASSERT_TRUE(point.MergeFromString(std::string("\x08\x06", 2)));
  EXPECT_EQ(point.action(), TouchPoint::UP);
  EXPECT_TRUE(point.has_action());
}

TEST(MessageParseTest, ExtensionRangeFieldsAreKeptUnrecognised) {
  // The tag is 10000 * 8 + 0 = 80000, three varint bytes with the low seven bits first: 0 + 113 *
  // 128 + 4 * 16384.
  const std::string field_10000("\x80\xf1\x04\x05", 4);  // Field 10000, varint 5.
  DecoderDebug debug;
  ASSERT_TRUE(debug.ParseFromString(field_10000));
  // A field from the extension range is merely kept as bytes and does not make the message count
  // as incomplete.
  EXPECT_TRUE(debug.IsInitialized());
  EXPECT_EQ(debug.unknown_fields(), field_10000);
  DecoderDebugParams params;
  ASSERT_TRUE(params.ParseFromString(field_10000));
  EXPECT_TRUE(params.IsInitialized());
  EXPECT_EQ(params.unknown_fields(), field_10000);
}

}  // namespace
