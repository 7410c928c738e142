// A timed synthetic workload on a live decoder: random words are learned
// into the dynamic model "load_test.dlm", decoded and pruned, each round's
// costs go to the log, and a final check stops the process when the typed
// word "the" no longer decodes as "the".
#ifndef INPUTMETHOD_KEYBOARD_DECODER_ANDROID_LOAD_TEST_H_
#define INPUTMETHOD_KEYBOARD_DECODER_ANDROID_LOAD_TEST_H_

#include <cstdint>
#include <random>
#include <string>

namespace keyboard {
namespace decoder {
namespace android {

class AndroidDecoder;

namespace load_test {

// The model the test trains; relative to the working directory. It is
// loaded when it exists and never saved.
inline constexpr char kLoadTestLmFilename[] = "load_test.dlm";

// Leaves the decoder with the three-row letter layout and "load_test.dlm"
// loaded, active and trained. ascii picks words of the letters a to z,
// else of arbitrary bytes. Always true when it returns.
bool RunLoadTest(int32_t rounds, bool ascii, AndroidDecoder* decoder);

// 1 to 10 bytes drawn from the distribution.
std::string RandomWord(std::mt19937* generator, std::uniform_int_distribution<int>* bytes,
                       std::uniform_int_distribution<int>* lengths);

namespace internal {

// RunLoadTest with a chosen seed, so that a test run can be repeated.
bool RunLoadTestWithSeed(int32_t rounds, bool ascii, AndroidDecoder* decoder,
                         std::mt19937::result_type seed);

}  // namespace internal
}  // namespace load_test
}  // namespace android
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_ANDROID_LOAD_TEST_H_
