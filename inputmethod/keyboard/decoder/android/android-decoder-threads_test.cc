// Eight threads on one decoder for a few seconds: decodes, learning,
// pruning, clearing, flushing and static installation all at once. A lock
// taken out of order shows up as a hang here and as a lock-order report
// under ThreadSanitizer; a model used while another thread changes it, as a
// race report.
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

using ::keyboard::lm::LoudsLmParams;
using ::keyboard::lm::louds::model_writer::BuildModelBytes;
using ::keyboard::lm::louds::model_writer::ModelBuilder;
using ::keyboard::lm::louds::model_writer::Value;

constexpr auto kRunTime = std::chrono::seconds(3);

const char* const kWords[] = {"the", "then", "they", "this", "that", "cat", "car", "care",
                              "dog", "door", "zonk", "hello", "help", "world", "word"};

std::string StaticModel() {
  LoudsLmParams params;
  params.add_badwords("zonk");
  ModelBuilder builder;
  builder.SetParams(params);
  float logp = -2.0f;
  for (const char* word : kWords) builder.AddWord(word, Value::LogProb(logp -= 0.3f));
  builder.AddNgram({"the", "cat"}, Value::LogProb(-0.5f));
  builder.AddNgram({"hello", "world"}, Value::LogProb(-0.5f));
  return BuildModelBytes(&builder);
}

TEST(AndroidDecoderThreadsTest, EightThreadsAtOnce) {
  testing_support::LogCapture quiet;  // the expected ERROR lines stay out of the output
  testing_support::TempDir dir;
  const std::string model_bytes = StaticModel();
  testing_support::TempFile model(model_bytes);
  testing_support::TempFile badwords("Darn\nbad phrase\n");
  AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  params.mutable_decoder_params()->set_beam_size(20);
  DynamicLmParams* dynamic = params.mutable_dynamic_lm_params();
  dynamic->set_max_vocabulary_size(60);
  dynamic->set_prune_trigger_vocabulary_size(40);
  dynamic->set_prune_target_vocabulary_size(20);
  AndroidDecoder decoder(params);
  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  decoder.SetKeyboardLayout(layout);
  ASSERT_TRUE(LoadLoudsLmFromFile(&decoder, "main", model.path()));
  const std::string user = dir.File("user.dlm"), other = dir.File("other.dlm");
  ASSERT_TRUE(decoder.LoadOrCreateDynamicLm(user, true));
  ASSERT_TRUE(decoder.LoadOrCreateDynamicLm(other, true));

  std::atomic<bool> stop(false);
  // Steps done by each thread.
  std::atomic<int64_t> steps[8] = {};
  const auto loop = [&](int seed, const std::function<void(std::mt19937*)>& step) {
    return std::thread([&, seed, step] {
      std::mt19937 random(seed);
      while (!stop.load()) {
        step(&random);
        steps[seed].fetch_add(1);
      }
    });
  };
  const auto word = [](std::mt19937* random) {
    return std::string(kWords[(*random)() % (sizeof(kWords) / sizeof(kWords[0]))]) +
           std::string((*random)() % 3, 's');
  };
  std::vector<std::thread> threads;
  // Two threads decode: literals, predictions, taps and gestures.
  for (int t = 0; t < 2; ++t) {
    threads.push_back(loop(t, [&](std::mt19937* random) {
      std::vector<DecoderResult> results;
      const std::string context = word(random) + " " + word(random);
      switch ((*random)() % 3) {
        case 0:
          decoder.DecodeLiteral(word(random), context, (*random)() % 2 == 0, &results);
          break;
        case 1:
          decoder.DecodeLiteral("", context, true, &results);
          break;
        default: {
          const bool gesture = (*random)() % 2 == 0;
          std::vector<int32_t> ids(4, 0), xs, ys, times;
          for (int i = 0; i < 4; ++i) {
            xs.push_back((*random)() % 1000);
            ys.push_back((*random)() % 450);
            times.push_back(i * 30);
          }
          decoder.DecodeTouch("", context, gesture, false, ids, xs, ys, times, false, &results);
        }
      }
    }));
  }
  // Learning.
  threads.push_back(loop(2, [&](std::mt19937* random) {
    const std::string& target = (*random)() % 4 == 0 ? other : user;
    switch ((*random)() % 4) {
      case 0:
        decoder.SetNgramCountInDynamicLm(target, word(random), word(random), (*random)() % 3, 5);
        break;
      case 1:
        decoder.RemoveTerm(target, word(random));
        break;
      default:
        decoder.AddOrIncrementTerm(target, word(random) + std::to_string((*random)() % 50),
                                   word(random), 1, 5);
    }
  }));
  // Pruning.
  threads.push_back(loop(3, [&](std::mt19937*) {
    decoder.PruneDynamicLmIfNeeded(user);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  // Clearing and reloading a dynamic model, and now and then everything.
  threads.push_back(loop(4, [&](std::mt19937* random) {
    if ((*random)() % 20 == 0) {
      decoder.ClearLms();
      decoder.LoadOrCreateDynamicLm(user, true);
      decoder.LoadOrCreateDynamicLm(other, true);
      LoadLoudsLmFromFile(&decoder, "main", model.path());
    } else {
      decoder.ClearDynamicLm(other);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }));
  // Flushing and the read-only queries.
  threads.push_back(loop(5, [&](std::mt19937* random) {
    decoder.FlushDynamicLm(user);
    std::vector<lm::DynamicLmEntry> entries;
    std::string cursor;
    for (int i = 0; i < 5; ++i) {
      cursor = decoder.IterateDynamicLm(user, cursor, 0, &entries);
      if (cursor.empty()) break;
    }
    decoder.GetNgramCountInDynamicLm(user, word(random), word(random));
    decoder.IsInVocabulary(1 + (*random)() % 3, word(random));
  }));
  // Static installation, by reading and by mapping, and bad-word files.
  threads.push_back(loop(6, [&](std::mt19937* random) {
    const std::string name = (*random)() % 2 == 0 ? "main" : "second";
    if ((*random)() % 2 == 0) {
      LoadLoudsLmFromFile(&decoder, name, model.path());
    } else {
      MapLoudsLmFromFile(&decoder, name, model.path(), 0,
                         static_cast<int32_t>(model_bytes.size()));
    }
    decoder.AddBadwordsFromTextFile(badwords.path(), 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }));
  // Layouts, and a thread whose session comes and goes.
  threads.push_back(loop(7, [&](std::mt19937* random) {
    decoder.SetKeyboardLayout((*random)() % 5 == 0 ? KeyboardLayout() : layout);
    std::vector<DecoderResult> results;
    decoder.DecodeLiteral("the", "", true, &results);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  ASSERT_EQ(threads.size(), 8u);

  std::this_thread::sleep_for(kRunTime);
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  // Every thread got through, none starved behind the others.
  for (int t = 0; t < 8; ++t) EXPECT_GT(steps[t].load(), 0) << "thread " << t;

  // Still whole: the static model decodes its words.
  decoder.SetKeyboardLayout(layout);
  std::vector<DecoderResult> results;
  decoder.DecodeLiteral("the", "", true, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "the");
}

}  // namespace
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
