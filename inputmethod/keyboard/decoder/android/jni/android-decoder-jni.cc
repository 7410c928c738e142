/*
 * Lets Java drive a native AndroidDecoder whose address it holds as a long. JNI_OnLoad binds the
 * table of natives to the Java class; createDecoderNative makes the handle that later calls turn
 * back into a pointer, and deleteDecoderNative ends its life, so the handle must not be used after
 * that. Array arguments are copied into C++ strings and vectors first, and a refused copy ends the
 * call before the decoder is touched. Answers go back as return values or are appended to
 * ArrayLists the caller supplies. An exception raised inside a native stays pending and surfaces
 * in Java when the native returns.
 */
#include "inputmethod/keyboard/decoder/android/jni/android-decoder-jni.h"

#include <cstdint>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/android/load-test.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

// A handle carries the whole address; 0 is no object.
AndroidDecoder* FromHandle(jlong handle) {
  // jlong is 64 bits wide on every platform while a pointer may have 32, so the width change is
  // done between integers and the pointer cast then works on an integer of pointer size.
  return reinterpret_cast<AndroidDecoder*>(static_cast<intptr_t>(handle));
}

// Every Java long but the handle is used by its low 32 bits, signed.
int32_t Low32(jlong value) {
  // The unsigned step drops the high half, and the signed step reads what is left as two's
  // complement: 4294967301 becomes 5 and 4294967295 becomes -1. Values from -2147483648 to
  // 2147483647 pass unchanged.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// True (and the exception left pending for the caller's Java code) when the
// last JNI call raised one; no further JNI call may be made then.
bool Raised(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// The array's bytes exactly. A null array refuses the call.
bool ReadBytes(JNIEnv* env, jbyteArray array, std::string* out) {
  // The test has to come before GetArrayLength, which needs a real array. No exception is raised
  // for null, so Java just sees the native's fallback answer.
  if (array == nullptr) return false;
  const jsize length = env->GetArrayLength(array);
  // The string gets its full size here because the region copy writes straight into its buffer.
  out->assign(static_cast<size_t>(length), '\0');
  // An empty array is not a refusal: the copy is skipped and the result is an empty string with
  // true.
  if (length > 0) {
    env->GetByteArrayRegion(array, 0, length,
                            reinterpret_cast<jbyte*>(&(*out)[0]));
  }
  // GetByteArrayRegion returns nothing, so a pending exception is its one sign of failure.
  return !Raised(env);
}

// A file path: the array's bytes, refused when a NUL byte would cut the
// path short and name another file.
bool ReadPath(JNIEnv* env, jbyteArray array, std::string* out) {
  // The search runs on the copied bytes, so it depends on ReadBytes having succeeded. The five
  // bytes a, b, NUL, c, d are refused, while an empty array passes as an empty path.
  return ReadBytes(env, array, out) &&
         out->find('\0') == std::string::npos;
}

// `count` elements of the array. A null array, a negative count or an array
// shorter than the count refuses the call before anything is read.
bool ReadInts(JNIEnv* env, jintArray array, jint count,
              std::vector<int32_t>* out) {
  // The sign test also protects the size_t conversion below, where -1 would turn into a huge size.
  if (array == nullptr || count < 0) return false;
  // A longer array is accepted and its tail ignored: with a count of 3 and five elements, the
  // first three are read.
  if (env->GetArrayLength(array) < count) return false;
  out->assign(static_cast<size_t>(count), 0);
  // A count of 0 with a real array succeeds and leaves the vector empty.
  if (count > 0) {
    env->GetIntArrayRegion(array, 0, count,
                           reinterpret_cast<jint*>(out->data()));
  }
  return !Raised(env);
}

// A new Java byte array holding the bytes, or null (with an exception
// pending) when it cannot be made.
jbyteArray NewBytes(JNIEnv* env, const std::string& bytes) {
  const jsize length = static_cast<jsize>(bytes.size());
  jbyteArray array = env->NewByteArray(length);
  // Callers need to test just the returned pointer, since null covers both a failed allocation and
  // a pending exception.
  if (array == nullptr || Raised(env)) return nullptr;
  if (length > 0) {
    env->SetByteArrayRegion(array, 0, length,
                            reinterpret_cast<const jbyte*>(bytes.data()));
    // The caller gets null and could not release the array itself, so the reference is dropped
    // here. DeleteLocalRef is among the few JNI functions allowed while an exception is pending.
    if (Raised(env)) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
  }
  return array;
}

// java/util/ArrayList.add and the boxing constructors, looked up per copy.
struct ListAppender {
  // A constructor cannot report failure here, so add stays null when either lookup fails, and
  // users of the struct must test it before calling Append.
  explicit ListAppender(JNIEnv* env) : env(env) {
    jclass list_class = env->FindClass("java/util/ArrayList");
    if (list_class == nullptr || Raised(env)) return;
    add = env->GetMethodID(list_class, "add", "(Ljava/lang/Object;)Z");
    // The method ID does not depend on this local reference, and releasing it is allowed even if
    // GetMethodID has just raised, so this can precede the check.
    env->DeleteLocalRef(list_class);
    if (add == nullptr || Raised(env)) add = nullptr;
  }

  // The constructor of a boxing class, with the class kept as a local ref.
  bool Box(const char* class_name, const char* signature, jclass* klass,
           jmethodID* init) {
    *klass = env->FindClass(class_name);
    // No class reference exists to release on this path when FindClass returned null.
    if (*klass == nullptr || Raised(env)) return false;
    *init = env->GetMethodID(*klass, "<init>", signature);
    // If the constructor lookup fails, klass still holds a live reference. Callers therefore
    // release by testing the class pointer and not the result of Box.
    return *init != nullptr && !Raised(env);
  }

  // Appends the object and releases the local reference; false when the
  // add raised.
  bool Append(jobject list, jobject value) {
    // The boolean that add returns is ignored; what counts is whether the call raised. The method
    // ID was resolved on ArrayList, so list must be an ArrayList or a subclass.
    env->CallBooleanMethod(list, add, value);
    const bool ok = !Raised(env);
    // The reference is released whether or not the add worked, so the caller must not touch value
    // afterwards. Without this, a long list would pile up local references until the native
    // returned.
    env->DeleteLocalRef(value);
    return ok;
  }

  // A JNIEnv belongs to one thread, so an appender is made on the stack of the call that uses it
  // and must not be kept or shared.
  JNIEnv* env;
  // Null means the lookup failed and nothing can be appended.
  jmethodID add = nullptr;
};

// Used on the output lists before any decoding, so that no work is done whose answer would have
// nowhere to go.
bool AnyNull(std::initializer_list<const void*> objects) {
  for (const void* object : objects) {
    if (object == nullptr) return true;
  }
  return false;
}

// Ownership passes to Java, which has to hand the value to deleteDecoderNative once to free the
// object.
jlong CreateDecoderNative(JNIEnv*, jclass) {
  auto* decoder = new AndroidDecoder(AndroidDecoder::DefaultServiceParams());
  // The exact reverse of the casts in FromHandle; the two must change together.
  return static_cast<jlong>(reinterpret_cast<intptr_t>(decoder));
}

void ClearLmsNative(JNIEnv*, jclass, jlong handle) {
  AndroidDecoder* decoder = FromHandle(handle);
  // A handle of 0 is ignored without an exception, and the other handle-taking natives treat it
  // the same way.
  if (decoder == nullptr) return;
  decoder->ClearLms();
}

void ClearDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                          jbyteArray j_lm_filename) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_filename;
  // The order matters: with a handle of 0 the array is not even read.
  if (decoder == nullptr || !ReadPath(env, j_lm_filename, &lm_filename)) {
    return;
  }
  decoder->ClearDynamicLm(lm_filename);
}

jboolean MapLoudsLmFromFileNative(JNIEnv* env, jclass, jlong handle,
                                  jbyteArray j_lm_name, jbyteArray j_path,
                                  jlong offset, jlong length) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_name, path;
  // The model name goes through ReadBytes and may contain NUL bytes, while the path gets the
  // stricter ReadPath. If the name copy raises, the short circuit keeps the path from being read
  // with an exception pending.
  if (decoder == nullptr || !ReadBytes(env, j_lm_name, &lm_name) ||
      !ReadPath(env, j_path, &path)) {
    return JNI_FALSE;
  }
  return MapLoudsLmFromFile(decoder, lm_name, path, Low32(offset),
                            Low32(length))
             ? JNI_TRUE
             : JNI_FALSE;
}

// Takes no handle, because the version is read from the file without a decoder.
jint GetLoudsLmContentVersionNative(JNIEnv* env, jclass, jbyteArray j_path,
                                    jlong offset, jlong length) {
  std::string path;
  // -1 is the answer for a null or refused path.
  if (!ReadPath(env, j_path, &path)) return -1;
  return GetLoudsLmContentVersion(path, Low32(offset), Low32(length));
}

jboolean LoadLoudsLmFromFileNative(JNIEnv* env, jclass, jlong handle,
                                   jbyteArray j_lm_name, jbyteArray j_path) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_name, path;
  if (decoder == nullptr || !ReadBytes(env, j_lm_name, &lm_name) ||
      !ReadPath(env, j_path, &path)) {
    return JNI_FALSE;
  }
  // Here the file is given by path alone, without the offset and length that the mapping native
  // takes.
  return LoadLoudsLmFromFile(decoder, lm_name, path) ? JNI_TRUE : JNI_FALSE;
}

void AddBadwordsFromTextFileNative(JNIEnv* env, jclass, jlong handle,
                                   jbyteArray j_path, jlong offset,
                                   jlong length) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string path;
  // The handle test comes first, then the path; either refusal leaves the decoder's word list as
  // it was.
  if (decoder == nullptr || !ReadPath(env, j_path, &path)) return;
  decoder->AddBadwordsFromTextFile(path, Low32(offset), Low32(length));
}

// Prediction is a decode with nothing typed: the literal is empty and the context alone drives the
// result. Bad words are blocked whatever the caller wants, and the confidence that DecodeLiteral
// returns is dropped.
void PredictNextWordNative(JNIEnv* env, jclass, jlong handle,
                           jbyteArray j_context, jobject words,
                           jobject scores) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string context;
  if (decoder == nullptr || AnyNull({words, scores}) ||
      !ReadBytes(env, j_context, &context)) {
    return;
  }
  std::vector<DecoderResult> results;
  decoder->DecodeLiteral("", context, /*block_badwords=*/true, &results);
  CopyResultsToJavaLists(env, results, words, scores);
}

// The service and the three strings every dynamic-model update and query
// reads; the decoder is null when the handle or any string is missing.
struct TermCall {
  AndroidDecoder* decoder = nullptr;
  std::string lm_filename, term, context;
};

// Bundles the checks shared by the natives that need a file name, a term and a context, so that
// each of them has one pointer to test.
TermCall ReadTermCall(JNIEnv* env, jlong handle, jbyteArray j_lm_filename,
                      jbyteArray j_term, jbyteArray j_context) {
  TermCall call;
  AndroidDecoder* decoder = FromHandle(handle);
  // The chain stops at the first refusal, so no further array is read once a copy has raised.
  // Strings read before the refusal stay filled, but they mean nothing while the decoder is null.
  if (decoder != nullptr &&
      ReadPath(env, j_lm_filename, &call.lm_filename) &&
      ReadBytes(env, j_term, &call.term) &&
      ReadBytes(env, j_context, &call.context)) {
    // Set last, so a non-null decoder proves that all three strings were read.
    call.decoder = decoder;
  }
  return call;
}

void AddOrIncrementTermNative(JNIEnv* env, jclass, jlong handle,
                              jbyteArray j_lm_filename, jbyteArray j_term,
                              jbyteArray j_context, jlong delta,
                              jlong timestamp) {
  const TermCall c =
      ReadTermCall(env, handle, j_lm_filename, j_term, j_context);
  if (c.decoder == nullptr) return;
  // The context may be empty but not null, since a null array has already been refused. Delta and
  // timestamp keep their sign through Low32, so a delta of -1 arrives as -1.
  c.decoder->AddOrIncrementTerm(c.lm_filename, c.term, c.context,
                                Low32(delta), Low32(timestamp));
}

void SetNgramCountInDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                                    jbyteArray j_lm_filename,
                                    jbyteArray j_term, jbyteArray j_context,
                                    jlong count, jlong timestamp) {
  const TermCall c =
      ReadTermCall(env, handle, j_lm_filename, j_term, j_context);
  if (c.decoder == nullptr) return;
  c.decoder->SetNgramCountInDynamicLm(c.lm_filename, c.term, c.context,
                                      Low32(count), Low32(timestamp));
}

void RemoveTermNative(JNIEnv* env, jclass, jlong handle,
                      jbyteArray j_lm_filename, jbyteArray j_term) {
  // There is no context argument here, and ReadTermCall would refuse the missing array, so the two
  // strings are read directly.
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_filename, term;
  if (decoder == nullptr || !ReadPath(env, j_lm_filename, &lm_filename) ||
      !ReadBytes(env, j_term, &term)) {
    return;
  }
  decoder->RemoveTerm(lm_filename, term);
}

jint GetNgramCountInDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                                    jbyteArray j_lm_filename,
                                    jbyteArray j_term, jbyteArray j_context) {
  const TermCall c =
      ReadTermCall(env, handle, j_lm_filename, j_term, j_context);
  // A refused call gives the same 0 as a count of zero, so Java cannot tell the two apart from the
  // value.
  if (c.decoder == nullptr) return 0;
  return c.decoder->GetNgramCountInDynamicLm(c.lm_filename, c.term, c.context);
}

jboolean IsInVocabularyNative(JNIEnv* env, jclass, jlong handle,
                              jint selector, jbyteArray j_word) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string word;
  if (decoder == nullptr || !ReadBytes(env, j_word, &word)) return JNI_FALSE;
  // The selector is passed on unchecked; AndroidDecoder::kStaticLms is one of the values it can
  // take.
  return decoder->IsInVocabulary(selector, word) ? JNI_TRUE : JNI_FALSE;
}

// The natives that take a handle and one model file name and nothing else.
template <typename Operation>
void WithDynamicLm(JNIEnv* env, jlong handle, jbyteArray j_lm_filename,
                   Operation operation) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_filename;
  if (decoder == nullptr || !ReadPath(env, j_lm_filename, &lm_filename)) {
    return;
  }
  // Runs at most once and before this function returns. The name is a local string, so an
  // operation must not keep a reference to it.
  operation(decoder, lm_filename);
}

void LoadOrCreateDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                                 jbyteArray j_lm_filename) {
  WithDynamicLm(env, handle, j_lm_filename,
                [](AndroidDecoder* decoder, const std::string& name) {
                  // With creation allowed, a first call for a name that has no file yet is meant
                  // to work just like a later one.
                  decoder->LoadOrCreateDynamicLm(name,
                                                 /*create_if_missing=*/true);
                });
}

void FlushDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                          jbyteArray j_lm_filename) {
  WithDynamicLm(env, handle, j_lm_filename,
                [](AndroidDecoder* decoder, const std::string& name) {
                  decoder->FlushDynamicLm(name);
                });
}

void PruneDynamicLmIfNeededNative(JNIEnv* env, jclass, jlong handle,
                                  jbyteArray j_lm_filename) {
  WithDynamicLm(env, handle, j_lm_filename,
                [](AndroidDecoder* decoder, const std::string& name) {
                  decoder->PruneDynamicLmIfNeeded(name);
                });
}

jfloat DecodeTouchNative(JNIEnv* env, jclass, jlong handle,
                         jboolean is_gesture, jboolean gesture_in_progress,
                         jbyteArray j_literal, jbyteArray j_context,
                         jint point_count, jintArray j_pointer_ids,
                         jintArray j_xs, jintArray j_ys, jintArray j_times,
                         jboolean block_badwords, jobject words,
                         jobject scores) {
  AndroidDecoder* decoder = FromHandle(handle);
  // The cheap pointer tests come before six array copies. A refused call answers 0.0 and leaves
  // both lists untouched.
  if (decoder == nullptr || AnyNull({words, scores})) return 0.0f;
  std::string literal, context;
  std::vector<int32_t> pointer_ids, xs, ys, times;
  // The four int arrays run in parallel, one index per touch point, and each must hold at least
  // point_count values. With a point_count of 4 and three times, the call is refused and nothing
  // is decoded.
  if (!ReadBytes(env, j_literal, &literal) ||
      !ReadBytes(env, j_context, &context) ||
      !ReadInts(env, j_pointer_ids, point_count, &pointer_ids) ||
      !ReadInts(env, j_xs, point_count, &xs) ||
      !ReadInts(env, j_ys, point_count, &ys) ||
      !ReadInts(env, j_times, point_count, &times)) {
    return 0.0f;
  }
  std::vector<DecoderResult> results;
  // A jboolean is an 8-bit integer, so comparing with JNI_FALSE turns any non-zero value into
  // true.
  const float confidence = decoder->DecodeTouch(
      literal, context, is_gesture != JNI_FALSE,
      gesture_in_progress != JNI_FALSE, pointer_ids, xs, ys, times,
      block_badwords != JNI_FALSE, &results);
  // Results are appended, not written over, so what the lists already held stays in front.
  CopyResultsToJavaLists(env, results, words, scores);
  // The value is returned even if the copy above raised; Java then sees the exception and not the
  // number.
  return confidence;
}

jfloat DecodeLiteralNative(JNIEnv* env, jclass, jlong handle,
                           jbyteArray j_literal, jbyteArray j_context,
                           jboolean block_badwords, jobject words,
                           jobject scores) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string literal, context;
  // The lists are tested before the strings are read, so a null list costs no copying.
  if (decoder == nullptr || AnyNull({words, scores}) ||
      !ReadBytes(env, j_literal, &literal) ||
      !ReadBytes(env, j_context, &context)) {
    return 0.0f;
  }
  std::vector<DecoderResult> results;
  const float confidence = decoder->DecodeLiteral(
      literal, context, block_badwords != JNI_FALSE, &results);
  CopyResultsToJavaLists(env, results, words, scores);
  return confidence;
}

void SetKeyboardLayoutNative(JNIEnv* env, jclass, jlong handle,
                             jint key_count, jint key_width, jint key_height,
                             jint keyboard_width, jint keyboard_height,
                             jintArray j_codes, jintArray j_lefts,
                             jintArray j_tops, jintArray j_widths,
                             jintArray j_heights) {
  // Key i is described by element i of the five arrays, which is why one key_count bounds them
  // all.
  AndroidDecoder* decoder = FromHandle(handle);
  if (decoder == nullptr) return;
  std::vector<int32_t> codes, lefts, tops, widths, heights;
  // Reading finishes before the decoder is changed, so one short or null array leaves the previous
  // layout in force.
  if (!ReadInts(env, j_codes, key_count, &codes) ||
      !ReadInts(env, j_lefts, key_count, &lefts) ||
      !ReadInts(env, j_tops, key_count, &tops) ||
      !ReadInts(env, j_widths, key_count, &widths) ||
      !ReadInts(env, j_heights, key_count, &heights)) {
    return;
  }
  decoder->SetKeyboardLayout(BuildKeyboardLayout(key_width, key_height,
                                                 keyboard_width,
                                                 keyboard_height, codes, lefts,
                                                 tops, widths, heights));
}

jbyteArray IterateDynamicLmNative(JNIEnv* env, jclass, jlong handle,
                                  jbyteArray j_lm_filename, jbyteArray j_cursor,
                                  jlong min_timestamp, jobject terms,
                                  jobject counts, jobject timestamps) {
  AndroidDecoder* decoder = FromHandle(handle);
  std::string lm_filename, cursor;
  if (decoder == nullptr || AnyNull({terms, counts, timestamps}) ||
      !ReadPath(env, j_lm_filename, &lm_filename) ||
      !ReadBytes(env, j_cursor, &cursor)) {
    // Java gets an empty array for a plain refusal. If a copy raised, making that array would be a
    // JNI call with an exception pending, so null is returned.
    return Raised(env) ? nullptr : NewBytes(env, "");
  }
  std::vector<lm::DynamicLmEntry> entries;
  // The cursor is opaque here: its bytes go in as given, and the string that comes back is handed
  // to Java in the same form.
  const std::string next = decoder->IterateDynamicLm(
      lm_filename, cursor, Low32(min_timestamp), &entries);
  CopyDynamicLmEntriesToJavaLists(env, entries, terms, counts, timestamps);
  // The copy reports trouble only by leaving an exception pending, and NewBytes must not run in
  // that state.
  if (Raised(env)) return nullptr;
  return NewBytes(env, next);
}

void DeleteDecoderNative(JNIEnv*, jclass, jlong handle) {
  // Deleting a null pointer does nothing, so a handle of 0 needs no test. A second call with the
  // same non-zero handle would free the object twice.
  delete FromHandle(handle);
}

// Blocks the calling thread for both runs, letters first and arbitrary bytes second. The decoder
// is left with the test's layout and dynamic model, so it should not be one that is serving a
// user.
jboolean RunLoadTestNative(JNIEnv*, jclass, jlong handle, jint rounds) {
  AndroidDecoder* decoder = FromHandle(handle);
  if (decoder == nullptr) return JNI_FALSE;
  // LOG(FATAL) ends the process, so the second run starts only after the first has returned true.
  if (!load_test::RunLoadTest(rounds, true, decoder)) {
    LOG(FATAL) << "Check failed: "
                  "keyboard::decoder::android::load_test::RunLoadTest( "
                  "rounds, true , decoder) ";
  }
  if (!load_test::RunLoadTest(rounds, false, decoder)) {
    LOG(FATAL) << "Check failed: "
                  "keyboard::decoder::android::load_test::RunLoadTest( "
                  "rounds, false , decoder) ";
  }
  return JNI_TRUE;
}

// One row of the registration table.
JNINativeMethod Native(const char* name, const char* signature,
                       void* function) {
  // Some versions of jni.h declare these fields as plain char pointers, hence the casts. The
  // strings are literals and must not be written to.
  return {const_cast<char*>(name), const_cast<char*>(signature), function};
}

// Registration order is part of the contract with the Java class.
const JNINativeMethod kNativeMethods[] = {
    Native("createDecoderNative", "()J",
           reinterpret_cast<void*>(CreateDecoderNative)),
    Native("clearLmsNative", "(J)V",
           reinterpret_cast<void*>(ClearLmsNative)),
    Native("clearDynamicLmNative", "(J[B)V",
           reinterpret_cast<void*>(ClearDynamicLmNative)),
    Native("mapLoudsLmFromFileNative", "(J[B[BJJ)Z",
           reinterpret_cast<void*>(MapLoudsLmFromFileNative)),
    Native("getLoudsLmContentVersionNative", "([BJJ)I",
           reinterpret_cast<void*>(GetLoudsLmContentVersionNative)),
    Native("loadLoudsLmFromFileNative", "(J[B[B)Z",
           reinterpret_cast<void*>(LoadLoudsLmFromFileNative)),
    Native("addBadwordsFromTextFileNative", "(J[BJJ)V",
           reinterpret_cast<void*>(AddBadwordsFromTextFileNative)),
    Native("predictNextWordNative", "(J[BLjava/util/ArrayList;Ljava/util/ArrayList;)V",
           reinterpret_cast<void*>(PredictNextWordNative)),
    Native("addOrIncrementTermNative", "(J[B[B[BJJ)V",
           reinterpret_cast<void*>(AddOrIncrementTermNative)),
    Native("setNgramCountInDynamicLmNative", "(J[B[B[BJJ)V",
           reinterpret_cast<void*>(SetNgramCountInDynamicLmNative)),
    Native("removeTermNative", "(J[B[B)V",
           reinterpret_cast<void*>(RemoveTermNative)),
    Native("getNgramCountInDynamicLmNative", "(J[B[B[B)I",
           reinterpret_cast<void*>(GetNgramCountInDynamicLmNative)),
    Native("isInVocabularyNative", "(JI[B)Z",
           reinterpret_cast<void*>(IsInVocabularyNative)),
    Native("loadOrCreateDynamicLmNative", "(J[B)V",
           reinterpret_cast<void*>(LoadOrCreateDynamicLmNative)),
    Native("flushDynamicLmNative", "(J[B)V",
           reinterpret_cast<void*>(FlushDynamicLmNative)),
    Native("pruneDynamicLmIfNeededNative", "(J[B)V",
           reinterpret_cast<void*>(PruneDynamicLmIfNeededNative)),
    Native("decodeTouchNative", "(JZZ[B[BI[I[I[I[IZLjava/util/ArrayList;" "Ljava/util/ArrayList;)F",
           reinterpret_cast<void*>(DecodeTouchNative)),
    Native("decodeLiteralNative", "(J[B[BZLjava/util/ArrayList;Ljava/util/ArrayList;)F",
           reinterpret_cast<void*>(DecodeLiteralNative)),
    Native("setKeyboardLayoutNative", "(JIIIII[I[I[I[I[I)V",
           reinterpret_cast<void*>(SetKeyboardLayoutNative)),
    Native("iterateDynamicLmNative", "(J[B[BJLjava/util/ArrayList;Ljava/util/ArrayList;" "Ljava/util/ArrayList;)[B",
           reinterpret_cast<void*>(IterateDynamicLmNative)),
    Native("deleteDecoderNative", "(J)V",
           reinterpret_cast<void*>(DeleteDecoderNative)),
    Native("runLoadTestNative", "(JI)Z",
           reinterpret_cast<void*>(RunLoadTestNative)),
};

}  // namespace

void CopyResultsToJavaLists(JNIEnv* env,
                            const std::vector<DecoderResult>& results,
                            jobject words, jobject scores) {
  ListAppender lists(env);
  // The failed lookup has normally left its exception pending, so there is nothing to log or
  // release.
  if (lists.add == nullptr) return;
  jclass float_class = nullptr;
  jmethodID float_init = nullptr;
  // The boxing class is looked up once, outside the loop, and serves all the scores.
  if (lists.Box("java/lang/Float", "(F)V", &float_class, &float_init)) {
    for (size_t i = 0;
         i < results.size() && i < static_cast<size_t>(kMaxReturnedResults);
         ++i) {
      const DecoderResult& result = results[i];
      jbyteArray word = NewBytes(env, result.word());
      if (word == nullptr) {
        LOG(ERROR) << "word_jbytes is null";
        break;
      }
      // The word goes in before its score is made, so a failure in between leaves words one
      // element longer than scores. Java should not pair the lists after an exception.
      if (!lists.Append(words, word)) break;
      // The two parts are added and Java sees just the sum: -1.5 and -2.25 arrive as -3.75.
      const float total = result.spatial_score() + result.lm_score();
      jobject score = env->NewObject(float_class, float_init, total);
      if (score == nullptr || Raised(env)) break;
      if (!lists.Append(scores, score)) break;
    }
  }
  // Reached after a break as well as after a full loop. The pointer is tested because Box can fail
  // before or after it obtains the class.
  if (float_class != nullptr) env->DeleteLocalRef(float_class);
}

// Works like CopyResultsToJavaLists but without a cap, so the size of the batch is up to
// IterateDynamicLm.
void CopyDynamicLmEntriesToJavaLists(
    JNIEnv* env, const std::vector<lm::DynamicLmEntry>& entries,
    jobject terms, jobject counts, jobject timestamps) {
  ListAppender lists(env);
  if (lists.add == nullptr) return;
  jclass integer_class = nullptr, long_class = nullptr;
  jmethodID integer_init = nullptr, long_init = nullptr;
  // If the Integer lookup fails, the Long lookup is skipped and long_class stays null, which the
  // cleanup below relies on.
  if (lists.Box("java/lang/Integer", "(I)V", &integer_class, &integer_init) &&
      lists.Box("java/lang/Long", "(J)V", &long_class, &long_init)) {
    for (const lm::DynamicLmEntry& entry : entries) {
      jbyteArray term = NewBytes(env, entry.term);
      if (term == nullptr) {
        LOG(ERROR) << "word_jbytes is null";
        break;
      }
      // The three appends follow a fixed order, so after a failure terms may be one longer than
      // counts or timestamps, and counts one longer than timestamps.
      if (!lists.Append(terms, term)) break;
      jobject count =
          env->NewObject(integer_class, integer_init,
                         static_cast<jint>(entry.count));
      if (count == nullptr || Raised(env)) {
        LOG(ERROR) << "output_count is null";
        break;
      }
      if (!lists.Append(counts, count)) break;
      // The timestamp is cut to 32 signed bits, matching how Low32 treats timestamps on the way
      // in: 3000000000 reaches Java as -1294967296. The widening to jlong is needed because the
      // constructor takes a J and NewObject reads 64 bits from its variable arguments.
      jobject timestamp = env->NewObject(
          long_class, long_init,
          static_cast<jlong>(static_cast<int32_t>(entry.timestamp)));
      if (timestamp == nullptr || Raised(env)) {
        LOG(ERROR) << "output_timestamp is null";
        break;
      }
      if (!lists.Append(timestamps, timestamp)) break;
    }
  }
  // Both releases are allowed with an exception pending, so no check comes first.
  if (integer_class != nullptr) env->DeleteLocalRef(integer_class);
  if (long_class != nullptr) env->DeleteLocalRef(long_class);
}

}  // namespace android
}  // namespace decoder
}  // namespace keyboard

// The VM calls this once when the library is loaded, before Java can call the natives. The return
// value tells it which JNI version is needed; a value that is no such version makes the load fail.
JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  using keyboard::decoder::android::kDecoderClassName;
  using keyboard::decoder::android::kNativeMethods;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    LOG(ERROR) << "ERROR: GetEnv failed";
    return -1;
  }
  if (env == nullptr) {
    LOG(ERROR) << "ERROR: JNIEnv is invalid";
    return -1;
  }
  // During JNI_OnLoad, FindClass uses the class loader of the code that loads the library, so
  // application classes can be found here.
  jclass decoder_class = env->FindClass(kDecoderClassName);
  if (decoder_class == nullptr) {
    // FindClass has raised an exception; it is cleared so that the log line and the return value
    // report the problem instead.
    env->ExceptionClear();
    LOG(ERROR) << "Native registration unable to find class "
               << kDecoderClassName;
    // 0 is not a JNI version, so the VM rejects the library here too.
    return 0;
  }
  // Derived from the array, so a new row in the table is registered without a change here.
  const jint count =
      static_cast<jint>(sizeof(kNativeMethods) / sizeof(kNativeMethods[0]));
  // A row whose name or signature matches no native method of the Java class makes this fail, so
  // the table and the Java declarations must change together.
  if (env->RegisterNatives(decoder_class, kNativeMethods, count) != 0) {
    LOG(ERROR) << "RegisterNatives failed for methods in "
               << kDecoderClassName;
    env->DeleteLocalRef(decoder_class);
    return 0;
  }
  env->DeleteLocalRef(decoder_class);
  return JNI_VERSION_1_4;
}
