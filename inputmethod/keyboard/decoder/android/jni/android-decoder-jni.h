// The library's only entry from the Java VM: JNI_OnLoad registers the
// native methods of com.vornix.android.keyboard.decoder.Decoder, and each
// native converts its Java arguments, calls the AndroidDecoder behind the
// handle and converts the answer back.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_ANDROID_JNI_ANDROID_DECODER_JNI_H_
#define INPUTMETHOD_KEYBOARD_DECODER_ANDROID_JNI_ANDROID_DECODER_JNI_H_

#include <jni.h>

#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-result.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"

namespace keyboard {
namespace decoder {
namespace android {

// At most this many decode results reach Java.
inline constexpr int kMaxReturnedResults = 20;

// The Java class the natives are registered on.
inline constexpr char kDecoderClassName[] =
    "com/vornix/android/keyboard/decoder/Decoder";

// Appends up to kMaxReturnedResults words (as byte arrays) and totals (as
// Floats) to the two lists. Stops at the first failed allocation or pending
// Java exception.
void CopyResultsToJavaLists(JNIEnv* env,
                            const std::vector<DecoderResult>& results,
                            jobject words, jobject scores);

// Appends every entry's term, count and timestamp to the three lists, with
// the same stopping rule.
void CopyDynamicLmEntriesToJavaLists(
    JNIEnv* env, const std::vector<lm::DynamicLmEntry>& entries, jobject terms,
    jobject counts, jobject timestamps);

}  // namespace android
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_ANDROID_JNI_ANDROID_DECODER_JNI_H_
