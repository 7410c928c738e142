/*
 * Runs the load test on small decoders and checks what it leaves behind: its log lines, the terms
 * learned, the keyboard layout and the absence of a saved model file. The fixture moves the
 * process into a temporary directory before each test and back after it, because the model's file
 * name is relative. Tests that compare runs pass the seed themselves, and Listing turns the
 * learned model into strings that can be compared.
 */
#include "inputmethod/keyboard/decoder/android/load-test.h"

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace load_test {
namespace {

using ::keyboard::lm::louds::model_writer::BuildModelBytes;
using ::keyboard::lm::louds::model_writer::ModelBuilder;
using ::keyboard::lm::louds::model_writer::Value;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing_support::LogCapture;
using ::testing_support::TempDir;

constexpr int kInfo = 4;

TEST(RandomWordTest, LengthsAndBytes) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> letters('a', 'z'), bytes(0, 255), lengths(1, 10);
  bool saw_non_letter = false;
  for (int i = 0; i < 500; ++i) {
    const std::string ascii = RandomWord(&generator, &letters, &lengths);
    ASSERT_GE(ascii.size(), 1u);
    ASSERT_LE(ascii.size(), 10u);
    for (char c : ascii) ASSERT_TRUE(c >= 'a' && c <= 'z') << ascii;
    const std::string any = RandomWord(&generator, &bytes, &lengths);
    ASSERT_GE(any.size(), 1u);
    ASSERT_LE(any.size(), 10u);
    // Only 26 of the 256 byte values are lower-case letters, so 500 words of at least one byte
    // practically cannot leave the flag false.
    for (char c : any) saw_non_letter |= !(c >= 'a' && c <= 'z');
  }
  EXPECT_TRUE(saw_non_letter);
}

// Runs in a temporary working directory, where "load_test.dlm" lands.
class LoadTest : public ::testing::Test {
 protected:
  LoadTest() {
    // With a null buffer getcwd allocates the string itself, so it is copied into old_cwd_ and
    // then freed.
    char* cwd = getcwd(nullptr, 0);
    old_cwd_ = cwd;
    free(cwd);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // The body runs before the members are destroyed, so the process has left the directory by the
  // time dir_ goes.
  ~LoadTest() override { EXPECT_EQ(chdir(old_cwd_.c_str()), 0); }

  static AndroidDecoderParams Params() {
    AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
    params.mutable_decoder_params()->set_beam_size(30);
    // The sizes keep target below trigger below maximum, 200 < 250 < 300, and the 3000 terms added
    // in one round are far above them.
    params.mutable_dynamic_lm_params()->set_max_vocabulary_size(300);
    params.mutable_dynamic_lm_params()->set_prune_trigger_vocabulary_size(250);
    params.mutable_dynamic_lm_params()->set_prune_target_vocabulary_size(200);
    return params;
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  static void InstallThe(AndroidDecoder* decoder) {
    ModelBuilder builder;
    builder.AddWord("the", Value::LogProb(-1.0f));
    builder.AddWord("then", Value::LogProb(-4.0f));
    builder.AddWord("tie", Value::LogProb(-5.0f));
    testing_support::TempFile file(BuildModelBytes(&builder));
    ASSERT_TRUE(LoadLoudsLmFromFile(decoder, "main", file.path()));
  }
  static std::vector<std::string> Listing(AndroidDecoder* decoder) {
    std::vector<std::string> listed;
    std::string cursor;
    // The empty cursor both starts the listing and marks its end, so it is tested after the first
    // call.
    do {
      std::vector<lm::DynamicLmEntry> entries;
      cursor = decoder->IterateDynamicLm(kLoadTestLmFilename, cursor, 0, &entries);
      for (const lm::DynamicLmEntry& e : entries) {
        listed.push_back(e.term + "=" + std::to_string(e.count));
      }
    } while (!cursor.empty());
    return listed;
  }

  TempDir dir_;
  std::string old_cwd_;
};

TEST_F(LoadTest, OneRoundLogsItsTimingsAndKeepsTheModel) {
  AndroidDecoder decoder(Params());
  InstallThe(&decoder);
  // Capturing starts after the model is installed, so lines logged by loading it can't upset the
  // exact list below.
  LogCapture log;
  EXPECT_TRUE(internal::RunLoadTestWithSeed(1, true, &decoder, 1));
  EXPECT_THAT(log.TextsAt(kInfo),
              ElementsAre(MatchesRegex("load-test.cc:[0-9]+ Round 0\n"),
                          MatchesRegex(".*   Added 3000 terms: [-+.e0-9]+ ms per term.\n"),
                          MatchesRegex(".*   Decoded 100 terms: [-+.e0-9]+ ms per term.\n"),
                          MatchesRegex(".*   PruneDynamicLmIfNeeded: [-+.e0-9]+ ms total.\n")));
  // The model stays loaded, active, trained and unsaved.
  EXPECT_FALSE(Listing(&decoder).empty());
  EXPECT_NE(access(kLoadTestLmFilename, F_OK), 0);
  // The letter layout stays: "the" typed is "the".
  std::vector<DecoderResult> results;
  decoder.DecodeLiteral("the", "", true, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "the");
}

TEST_F(LoadTest, SameSeedSameLearning) {
  AndroidDecoder first(Params()), second(Params()), third(Params());
  ASSERT_TRUE(internal::RunLoadTestWithSeed(1, true, &first, 5));
  ASSERT_TRUE(internal::RunLoadTestWithSeed(1, true, &second, 5));
  ASSERT_TRUE(internal::RunLoadTestWithSeed(1, true, &third, 6));
  EXPECT_EQ(Listing(&first), Listing(&second));
  // A different seed must change the result, or the equality above could hold with the seed
  // ignored.
  EXPECT_NE(Listing(&first), Listing(&third));
}

TEST_F(LoadTest, ArbitraryBytesAfterLettersWithoutAStaticModel) {
  AndroidDecoder decoder(Params());
  EXPECT_TRUE(internal::RunLoadTestWithSeed(1, true, &decoder, 3));
  // Counted before the second run, so the number speaks for the letters-only round alone.
  const size_t learned = Listing(&decoder).size();
  EXPECT_TRUE(internal::RunLoadTestWithSeed(1, false, &decoder, 4));
  EXPECT_TRUE(RunLoadTest(0, false, &decoder)) << "no rounds: true at once";
  EXPECT_GT(learned, 0u);
}

}  // namespace
}  // namespace load_test
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
