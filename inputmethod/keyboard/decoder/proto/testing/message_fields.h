// Field-by-field views of the parameter messages for tests: every field as
// read through its reader, next to its declared default, and fillers that set
// every field away from its default.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_PROTO_TESTING_MESSAGE_FIELDS_H_
#define INPUTMETHOD_KEYBOARD_DECODER_PROTO_TESTING_MESSAGE_FIELDS_H_

#include <string>
#include <vector>

#include "google/protobuf/message_lite.h"
#include "inputmethod/keyboard/decoder/proto/android-decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-debug.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"

namespace testing_support {

// One field: its value as read, the value it should hold, and its presence.
// Values are text so that one row type serves every field kind; floats are
// written with nine significant digits, which tell every float apart.
struct FieldRow {
  std::string field;
  std::string actual;
  std::string expected;
  bool present;
};

// Rows comparing every field with its declared default.
std::vector<FieldRow> DefaultRows(const keyboard::decoder::GestureSpatialParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::TapSpatialParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::android::DynamicLmParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::android::AndroidDecoderParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::lm::DynamicLmProperties& m);
std::vector<FieldRow> DefaultRows(const keyboard::lm::LoudsLmParams& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::Key& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::KeyboardLayout& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::TouchPoint& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::TouchData& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderDebug& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderDebug_Result& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderDebug_Token& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderDebug_Iteration& m);
std::vector<FieldRow> DefaultRows(const keyboard::decoder::DecoderDebug_Candidate& m);

// Set every field, sub-messages included, to a value other than its default;
// repeated fields get two elements.
void FillAll(keyboard::decoder::GestureSpatialParams* m);
void FillAll(keyboard::decoder::TapSpatialParams* m);
void FillAll(keyboard::decoder::DecoderParams* m);
void FillAll(keyboard::decoder::android::AndroidDecoderParams* m);
void FillAll(keyboard::lm::DynamicLmProperties* m);
void FillAll(keyboard::lm::LoudsLmParams* m);

// "number:wire-type" of each top-level field of the message's encoding, in
// the order written, e.g. "1:5 2:0".
std::string TagLayout(const google::protobuf::MessageLite& m);

}  // namespace testing_support

#endif  // INPUTMETHOD_KEYBOARD_DECODER_PROTO_TESTING_MESSAGE_FIELDS_H_
