/*
 * Renders protobuf fields as text so that tests can compare every kind of field in one way.
 * DefaultRows reads a message through its accessors and writes down the expected defaults by hand,
 * so a changed schema default shows up as a row whose two texts differ. FillAll overloads
 * overwrite messages in place and call one another for nested ones, while TagLayout looks at the
 * encoded bytes instead of the accessors. The row macros depend on the Show overloads, which pick
 * the text form from the field's C++ type.
 */
#include "inputmethod/keyboard/decoder/proto/testing/message_fields.h"

#include <cstdint>
#include <cstdio>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/wire_format_lite.h"

namespace testing_support {
namespace {

using keyboard::decoder::DecoderDebug;
using keyboard::decoder::DecoderDebug_Candidate;
using keyboard::decoder::DecoderDebug_Iteration;
using keyboard::decoder::DecoderDebug_Result;
using keyboard::decoder::DecoderDebug_Token;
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

// Nine digits expose rounding that a shorter form would hide: 0.9f prints as 0.899999976. The
// longest results, such as -1.23456789e-38, fit well within the 32 bytes. Rows compare as text, so
// -0.0f gives "-0" and differs from "0" although the floats are equal.
std::string Show(float v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%.9g", v);
  return buf;
}
// Also takes unscoped enum fields such as TouchPoint's action, because promotion to int beats
// conversion to float or bool. A 64-bit integer or double field would make the call ambiguous and
// needs an overload of its own.
std::string Show(int32_t v) { return std::to_string(v); }
// A bare string literal would land here, since pointer to bool is preferred over building a
// std::string, and "" would print as true. The cast in MQ_FIELD prevents that by turning the
// expected value into the field's own type first.
std::string Show(bool v) { return v ? "true" : "false"; }
// The quotes make an empty string field visible as two quote characters, distinct from the blank
// text of a sub-message row. Quotes inside the value are not escaped.
std::string Show(const std::string& v) { return "\"" + v + "\""; }

// The expected value takes the field's own type, so a float default is the
// float nearest the decimal written, as in the schema.
#define MQ_FIELD(m, f, expected) \
  FieldRow { #f, Show(m.f()), Show(static_cast<decltype(m.f())>(expected)), m.has_##f() }
// A sub-message row carries information only in its presence flag: both texts are blank, so
// comparing them succeeds whatever the sub-message holds. Its fields are checked by passing the
// sub-message to its own DefaultRows.
#define MQ_MESSAGE(m, f) \
  FieldRow { #f, "", "", m.has_##f() }
// Repeated fields have no has_ accessor, so presence is fixed at false even when elements exist,
// and the size is what gets compared. The row's name gains the suffix, for example "keys_size",
// with "0" expected.
#define MQ_REPEATED(m, f) \
  FieldRow { #f "_size", Show(m.f##_size()), Show(0), false }

}  // namespace

std::vector<FieldRow> DefaultRows(const GestureSpatialParams& m) {
  return {
      MQ_FIELD(m, key_sigma, 0.9f),
      MQ_FIELD(m, direction_sigma, 0.7f),
      MQ_FIELD(m, pause_penalty, -2.0f),
      MQ_FIELD(m, corner_penalty, -4.0f),
      MQ_FIELD(m, rescale_threshold, -2.0f),
      MQ_FIELD(m, rescale_penalty, -4.0f),
      MQ_FIELD(m, corner_angle_threshold, 0.392699f),
      MQ_FIELD(m, pause_time_threshold, 200.0f),
      MQ_FIELD(m, spare_float_param, 2.0f),
      MQ_FIELD(m, min_key_score, -8.0f),
      MQ_FIELD(m, completion_penalty, -4.0f),
      MQ_FIELD(m, first_key_weight, 2.0f),
      MQ_FIELD(m, allow_multiple_words, false),
  };
}

std::vector<FieldRow> DefaultRows(const TapSpatialParams& m) {
  return {
      MQ_FIELD(m, key_sigma, 0.7f),
      MQ_FIELD(m, correction_penalty, -4.0f),
      MQ_FIELD(m, omission_penalty, -5.0f),
      MQ_FIELD(m, insertion_penalty, -0.5f),
      MQ_FIELD(m, repeated_key_score, -8.0f),
      MQ_FIELD(m, key_score_floor, -8.0f),
      MQ_FIELD(m, min_key_score, -8.0f),
      MQ_FIELD(m, completion_penalty, -2.0f),
      MQ_FIELD(m, allow_multiple_words, true),
      MQ_FIELD(m, new_word_penalty, 0.0f),
  };
}

// Reading an unset sub-message returns its default instance without creating it, so
// DefaultRows(m.tap_spatial_params()) works on an empty message and leaves the presence flag
// false.
std::vector<FieldRow> DefaultRows(const DecoderParams& m) {
  return {
      MQ_FIELD(m, gesture_resample_step, 0.25f),
      MQ_FIELD(m, beam_size, 100),
      MQ_FIELD(m, max_completion_prefixes, 3),
      MQ_FIELD(m, token_pool_size, 1000),
      MQ_FIELD(m, max_results, 20),
      MQ_FIELD(m, expansion_beam, -12.0f),
      MQ_FIELD(m, word_end_beam, -6.0f),
      MQ_FIELD(m, prefix_lookahead_weight, 0.5f),
      MQ_FIELD(m, lexicon_backoff_logp, -5.0f),
      MQ_MESSAGE(m, gesture_spatial_params),
      MQ_MESSAGE(m, tap_spatial_params),
      MQ_FIELD(m, max_next_word_tokens, 5),
  };
}

std::vector<FieldRow> DefaultRows(const DynamicLmParams& m) {
  return {
      MQ_FIELD(m, prefix_logp, -10.0f),
      MQ_FIELD(m, max_ngram_order, 3),
      MQ_FIELD(m, prune_target_vocabulary_size, 10000),
      MQ_FIELD(m, prune_trigger_vocabulary_size, 12000),
      MQ_FIELD(m, max_vocabulary_size, 13000),
  };
}

std::vector<FieldRow> DefaultRows(const AndroidDecoderParams& m) {
  return {
      MQ_MESSAGE(m, decoder_params),
      MQ_FIELD(m, confidence_base_score, -10.0f),
      MQ_FIELD(m, confidence_score_per_touch, -2.0f),
      MQ_FIELD(m, static_lm_weight, 1.0f),
      MQ_FIELD(m, dynamic_lm_weight, 0.2f),
      MQ_MESSAGE(m, dynamic_lm_params),
  };
}

std::vector<FieldRow> DefaultRows(const DynamicLmProperties& m) {
  return {
      MQ_FIELD(m, name_substring, ""),
      MQ_FIELD(m, weight, 0.0f),
  };
}

std::vector<FieldRow> DefaultRows(const LoudsLmParams& m) {
  return {
      MQ_FIELD(m, format_version, 86736212),
      MQ_FIELD(m, backoff_logp, -1.0f),
      MQ_FIELD(m, quantizer_max, 25.0f),
      MQ_FIELD(m, spare_int_param, 65536),
      MQ_FIELD(m, spare_bool_param, true),
      MQ_FIELD(m, content_version, 0),
      MQ_REPEATED(m, badwords),
      MQ_FIELD(m, min_prediction_unigram_logp, -100.0f),
      MQ_REPEATED(m, dynamic_lm_properties),
      MQ_FIELD(m, case_variant_margin, -100.0f),
      MQ_FIELD(m, capitalization_penalty, 0.0f),
      MQ_MESSAGE(m, decoder_params),
  };
}

// With zero defaults, an unset field and one explicitly set to zero give the same texts. After
// set_width(0) the width row still reads "0" against "0", and only its presence flag has changed.
std::vector<FieldRow> DefaultRows(const Key& m) {
  return {
      MQ_FIELD(m, code, 0),
      MQ_FIELD(m, center_x, 0.0f),
      MQ_FIELD(m, center_y, 0.0f),
      MQ_FIELD(m, width, 0.0f),
      MQ_FIELD(m, height, 0.0f),
  };
}

std::vector<FieldRow> DefaultRows(const KeyboardLayout& m) {
  return {
      MQ_FIELD(m, key_width, 0.0f),
      MQ_FIELD(m, key_height, 0.0f),
      MQ_FIELD(m, keyboard_width, 0.0f),
      MQ_FIELD(m, keyboard_height, 0.0f),
      MQ_REPEATED(m, keys),
  };
}

// Not every default is zero: an untouched point reads codepoint as "-1", so code that tests for
// zero cannot tell that the field is unset.
std::vector<FieldRow> DefaultRows(const TouchPoint& m) {
  return {
      MQ_FIELD(m, action, TouchPoint::DOWN),
      MQ_FIELD(m, pointer_id, 0),
      MQ_FIELD(m, x, 0.0f),
      MQ_FIELD(m, y, 0.0f),
      MQ_FIELD(m, time, 0),
      MQ_FIELD(m, codepoint, -1),
  };
}

std::vector<FieldRow> DefaultRows(const TouchData& m) {
  return {
      MQ_REPEATED(m, touch_points),
      MQ_FIELD(m, is_gesture, true),
  };
}

// Results, iterations and candidates appear by count alone. To check their contents, pass each
// element to the overload for its nested type.
std::vector<FieldRow> DefaultRows(const DecoderDebug& m) {
  return {
      MQ_REPEATED(m, results),
      MQ_REPEATED(m, iterations),
      MQ_REPEATED(m, candidates),
      MQ_FIELD(m, prediction_only, false),
      MQ_MESSAGE(m, resampled_touch_data),
  };
}

std::vector<FieldRow> DefaultRows(const DecoderDebug_Result& m) {
  return {
      MQ_FIELD(m, text, ""),
      MQ_FIELD(m, total_score, 0.0f),
      MQ_FIELD(m, lm_score, 0.0f),
      MQ_FIELD(m, raw_spatial_score, 0.0f),
      MQ_FIELD(m, spatial_adjustment, 0.0f),
      MQ_FIELD(m, spatial_score, 0.0f),
      MQ_FIELD(m, returned, false),
  };
}

std::vector<FieldRow> DefaultRows(const DecoderDebug_Token& m) {
  return {
      MQ_FIELD(m, text, ""),
      MQ_FIELD(m, key, ""),
      MQ_FIELD(m, prev_key, ""),
      MQ_REPEATED(m, spare_strings),
      MQ_FIELD(m, total_score, 0.0f),
      MQ_FIELD(m, lm_score, 0.0f),
      MQ_FIELD(m, lookahead_score, 0.0f),
      MQ_FIELD(m, lookahead_weight, 0.0f),
      MQ_FIELD(m, history_score, 0.0f),
      MQ_FIELD(m, spatial_score, 0.0f),
      MQ_FIELD(m, at_key_score, 0.0f),
      MQ_FIELD(m, segment_score, 0.0f),
  };
}

std::vector<FieldRow> DefaultRows(const DecoderDebug_Iteration& m) {
  return {
      MQ_REPEATED(m, tokens),
      MQ_FIELD(m, best_score, 0.0f),
      MQ_FIELD(m, expansion_threshold, 0.0f),
      MQ_FIELD(m, word_end_threshold, 0.0f),
      MQ_FIELD(m, extra_threshold, 0.0f),
  };
}

std::vector<FieldRow> DefaultRows(const DecoderDebug_Candidate& m) {
  return {
      MQ_FIELD(m, text, ""),
      MQ_FIELD(m, first_iteration, 0),
      MQ_FIELD(m, last_iteration, 0),
  };
}

#undef MQ_FIELD
#undef MQ_MESSAGE
#undef MQ_REPEATED

// No default below is 1.5, 7 or "x".
void FillAll(GestureSpatialParams* m) {
  m->set_key_sigma(1.5f);
  m->set_direction_sigma(1.5f);
  m->set_pause_penalty(1.5f);
  m->set_corner_penalty(1.5f);
  m->set_rescale_threshold(1.5f);
  m->set_rescale_penalty(1.5f);
  m->set_corner_angle_threshold(1.5f);
  m->set_pause_time_threshold(1.5f);
  m->set_spare_float_param(1.5f);
  m->set_min_key_score(1.5f);
  m->set_completion_penalty(1.5f);
  m->set_first_key_weight(1.5f);
  // A bool has just one value away from its default, so each filler sets the opposite: true here,
  // where the default is false, and false for the tap message, where it is true.
  m->set_allow_multiple_words(true);
}

void FillAll(TapSpatialParams* m) {
  m->set_key_sigma(1.5f);
  m->set_correction_penalty(1.5f);
  m->set_omission_penalty(1.5f);
  m->set_insertion_penalty(1.5f);
  m->set_repeated_key_score(1.5f);
  m->set_key_score_floor(1.5f);
  m->set_min_key_score(1.5f);
  m->set_completion_penalty(1.5f);
  m->set_allow_multiple_words(false);
  m->set_new_word_penalty(1.5f);
}

void FillAll(DecoderParams* m) {
  m->set_gesture_resample_step(1.5f);
  m->set_beam_size(7);
  m->set_max_completion_prefixes(7);
  m->set_token_pool_size(7);
  m->set_max_results(7);
  m->set_expansion_beam(1.5f);
  m->set_word_end_beam(1.5f);
  m->set_prefix_lookahead_weight(1.5f);
  m->set_lexicon_backoff_logp(1.5f);
  // The mutable_ accessor creates the sub-message and marks it present, so its row would turn true
  // even if no nested field were set afterwards.
  FillAll(m->mutable_gesture_spatial_params());
  FillAll(m->mutable_tap_spatial_params());
  m->set_max_next_word_tokens(7);
}

void FillAll(AndroidDecoderParams* m) {
  FillAll(m->mutable_decoder_params());
  m->set_confidence_base_score(1.5f);
  m->set_confidence_score_per_touch(1.5f);
  m->set_static_lm_weight(1.5f);
  m->set_dynamic_lm_weight(1.5f);
  // Filled in place because no FillAll overload takes this type. All three vocabulary sizes become
  // 7, so the rising order of their defaults, 10000, 12000 and 13000, does not survive filling.
  DynamicLmParams* dynamic = m->mutable_dynamic_lm_params();
  dynamic->set_prefix_logp(1.5f);
  dynamic->set_max_ngram_order(7);
  dynamic->set_prune_target_vocabulary_size(7);
  dynamic->set_prune_trigger_vocabulary_size(7);
  dynamic->set_max_vocabulary_size(7);
}

void FillAll(DynamicLmProperties* m) {
  m->set_name_substring("x");
  m->set_weight(1.5f);
}

void FillAll(LoudsLmParams* m) {
  m->set_format_version(LoudsLmParams::INVALID_FORMAT_VERSION);
  m->set_backoff_logp(1.5f);
  m->set_quantizer_max(1.5f);
  m->set_spare_int_param(7);
  m->set_spare_bool_param(false);
  m->set_content_version(7);
  // The add_ calls append where the setters overwrite, so filling the same message twice leaves
  // four badwords and four dynamic_lm_properties. Start from an empty or cleared message when the
  // counts matter.
  m->add_badwords("x");
  m->add_badwords("x");
  m->set_min_prediction_unigram_logp(1.5f);
  FillAll(m->add_dynamic_lm_properties());
  FillAll(m->add_dynamic_lm_properties());
  m->set_case_variant_margin(1.5f);
  m->set_capitalization_penalty(1.5f);
  FillAll(m->mutable_decoder_params());
}

std::string TagLayout(const google::protobuf::MessageLite& m) {
  using google::protobuf::internal::WireFormatLite;
  // The stream below reads this buffer without copying it, so the string has to outlive the
  // stream.
  const std::string bytes = m.SerializeAsString();
  google::protobuf::io::CodedInputStream in(
      reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  std::string layout;
  // ReadTag returns 0 at the end of the input, which ends the loop; an empty message therefore
  // gives an empty layout. A tag holds the field number above three bits of wire type: 13 is 1 * 8
  // + 5 and prints as "1:5".
  while (const uint32_t tag = in.ReadTag()) {
    if (!layout.empty()) layout += ' ';
    layout += std::to_string(WireFormatLite::GetTagFieldNumber(tag)) + ":" +
              std::to_string(WireFormatLite::GetTagWireType(tag));
    // Skipping the payload brings the stream to the next tag. A sub-message is skipped whole by
    // its length, which keeps its inner fields out of the list, and each repeated string prints
    // its own entry. On failure the text keeps what was read so far, including the tag whose
    // payload could not be skipped.
    if (!WireFormatLite::SkipField(&in, tag)) return layout + " <malformed>";
  }
  return layout;
}

}  // namespace testing_support
