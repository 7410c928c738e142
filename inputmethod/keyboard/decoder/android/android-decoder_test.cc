// The service over a fake decoder core: what each rebuild hands the
// factory, the sessions per thread, static installation, and what a decode
// does with the raw results a session returns.
#include "inputmethod/keyboard/decoder/android/android-decoder.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/android/testing/static-model.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/internal/testing/result-words.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

using ::keyboard::lm::LoudsLmParams;
using ::keyboard::lm::louds::model_writer::EmbedInRegion;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing_support::LogCapture;
using ::testing_support::TempFile;

// Its negative stands for two things in the expectations: both coordinates of a literal's code
// point that has no key, and the confidence when the best total is +0.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kError = 6;

// What the fake core saw and did, shared by its factory, decoders and
// sessions.
struct World {
  // One call of the factory. The pointers are borrowed from the service, so the tests compare old
  // lexicon addresses but score only through the model of the last build.
  struct Build {
    int decoder_id;
    DecoderParams params;
    std::vector<const LexiconInterface*> lexicons;
    std::vector<LanguageModelInterface*> models;
  };
  std::vector<Build> builds;
  // "+decoder 1", "+session 2 of 1", "-session 2", "-decoder 1", in order.
  std::vector<std::string> events;
  // What every session's Decode returns.
  std::vector<DecoderResult> script;
  // The input of the latest SetTouchData, from whichever session got it. A decode that never
  // reaches a session leaves the earlier values standing, so a test that wants to prove this
  // clears them first.
  TouchData touch_data;
  std::string context;
  std::string second_context;
  // Decoders and sessions draw from this one counter, so an id also gives the order of creation:
  // two rebuilds followed by two sessions give decoders 1 and 2, then sessions 3 and 4.
  int next_id = 1;
};

// Records its birth, its death and its input in the World and answers with the script. It keeps no
// pointer to its decoder, only the id in the event, so the log shows which decoder made it.
class FakeSession : public DecoderSessionInterface {
 public:
  FakeSession(World* world, int decoder_id) : world_(world), id_(world->next_id++) {
    world_->events.push_back("+session " + std::to_string(id_) + " of " +
                             std::to_string(decoder_id));
  }
  ~FakeSession() override { world_->events.push_back("-session " + std::to_string(id_)); }
  // The caller's list is appended to, so the service has to hand the session an empty list of its
  // own. GesturesAreSure decodes twice into one list to exercise this, and the assignment below
  // would otherwise wipe earlier results.
  void Decode(std::vector<DecoderResult>* results, const DecodeDebugRequest* debug) override {
    EXPECT_EQ(debug, nullptr);
    EXPECT_THAT(*results, IsEmpty());
    *results = world_->script;
  }
  void SetTouchData(const TouchData& touch_data, const std::string& context,
                    const std::string& second_context) override {
    world_->touch_data = touch_data;
    world_->context = context;
    world_->second_context = second_context;
  }

 private:
  World* const world_;
  const int id_;
};

class FakeDecoder : public DecoderInterface {
 public:
  FakeDecoder(World* world, int id) : world_(world), id_(id) {}
  ~FakeDecoder() override { world_->events.push_back("-decoder " + std::to_string(id_)); }
  // Null for a layout without keys plays the part of a keyboard that cannot be built. A failed
  // attempt uses up no id and logs no event. The caller owns the returned session.
  DecoderSessionInterface* CreateSession(const KeyboardLayout& layout) const override {
    if (layout.keys_size() == 0) return nullptr;
    return new FakeSession(world_, id_);
  }

 private:
  World* const world_;
  const int id_;
};

class FakeFactory : public DecoderFactoryInterface {
 public:
  explicit FakeFactory(World* world) : world_(world) {}
  // Const by the interface, yet it can log: the pointer to the World is const, not the World
  // itself.
  std::unique_ptr<DecoderInterface> CreateDecoder(
      const DecoderParams& params, const std::vector<const LexiconInterface*>& lexicons,
      const std::vector<LanguageModelInterface*>& models) const override {
    const int id = world_->next_id++;
    world_->builds.push_back({id, params, lexicons, models});
    world_->events.push_back("+decoder " + std::to_string(id));
    return std::make_unique<FakeDecoder>(world_, id);
  }

 private:
  World* const world_;
};

// The fake decoder asks only whether there are keys at all, so any layout with one key would also
// yield sessions; the sizes do not reach the fakes otherwise.
KeyboardLayout Qwerty() {
  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  return layout;
}

struct Service {
  explicit Service(const AndroidDecoderParams& params = AndroidDecoder::DefaultServiceParams())
      : decoder(std::make_unique<AndroidDecoder>(std::make_unique<FakeFactory>(&world),
                                                 params)) {}
  // The one model of the last build: the interpolated one.
  LanguageModelInterface* model() const {
    EXPECT_EQ(world.builds.back().models.size(), 1u);
    return world.builds.back().models[0];
  }
  // A log-probability. Without a scorer it is NaN, which equals nothing and is not finite, so the
  // calling expectation fails instead of the test crashing on a null pointer.
  float Score(const std::string& context, const std::string& word) const {
    std::unique_ptr<LanguageModelScorerInterface> scorer(model()->NewScorerOrNull(context, ""));
    return scorer == nullptr ? std::nanf("") : scorer->Score({StringPiece(word)});
  }
  // A fake static model that knows the words at these log-probabilities.
  void AddFakeStaticLm(const std::string& name,
                       const std::vector<std::pair<std::string, float>>& words) {
    auto lexicon = std::make_unique<FakeLexicon>(FakeLexicon::Labels::kCodepoints);
    auto lm = std::make_unique<FakeLanguageModel>();
    for (const auto& word : words) {
      lexicon->AddWord(word.first, word.second);
      lm->SetUnigram(word.first, word.second);
    }
    // The raw pointer has to be taken before the lexicon moves into the list, since the move
    // leaves the local one null. lexicons[i] is therefore the i-th model added, whatever its name,
    // and tests index it that way.
    decoder->AddStaticLm(name, lexicon.get(), std::move(lm));
    lexicons.push_back(std::move(lexicon));
  }
  float Decode(std::vector<DecoderResult>* results, int taps = 3, bool block = false,
               const std::string& context = "") {
    // Every tap is pointer 0 at (0, 0) and time 0 with no literal, so only the number of taps
    // matters: it sets the expected score behind the confidence, and 0 taps make the decode a
    // prediction.
    std::vector<int32_t> zeros(taps, 0);
    return decoder->DecodeTouch("", context, false, false, zeros, zeros, zeros, zeros, block,
                               results);
  }

  // The factory keeps this address, so a Service must stay where it was built. Being declared
  // before the decoder, the World is built first and destroyed last, which the fakes need because
  // their destructors still log into it.
  World world;
  // Outlive the decoder, which does not own them.
  std::vector<std::unique_ptr<FakeLexicon>> lexicons;
  std::unique_ptr<AndroidDecoder> decoder;
};

TEST(AndroidDecoderTest, ServiceParamsOverrideFourDefaults) {
  const AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  const DecoderParams& decoder_params = params.decoder_params();
  EXPECT_TRUE(decoder_params.has_beam_size());
  EXPECT_EQ(decoder_params.beam_size(), 150);
  EXPECT_TRUE(decoder_params.has_max_results());
  EXPECT_EQ(decoder_params.max_results(), 20);
  EXPECT_TRUE(decoder_params.tap_spatial_params().has_completion_penalty());
  EXPECT_EQ(decoder_params.tap_spatial_params().completion_penalty(), -4.0f);
  EXPECT_TRUE(decoder_params.gesture_spatial_params().has_allow_multiple_words());
  EXPECT_FALSE(decoder_params.gesture_spatial_params().allow_multiple_words());
  // Nothing else is set.
  DecoderParams only_overrides;
  only_overrides.set_beam_size(150);
  only_overrides.set_max_results(20);
  only_overrides.mutable_tap_spatial_params()->set_completion_penalty(-4.0f);
  only_overrides.mutable_gesture_spatial_params()->set_allow_multiple_words(false);
  // Comparing the serialized bytes also catches a field that was set to its default value, which
  // comparing values one at a time would miss.
  EXPECT_EQ(decoder_params.SerializeAsString(), only_overrides.SerializeAsString());
  // The 2 is one tag byte and one length byte around the embedded message, which holds while its
  // field number is below 16 and its size below 128 bytes. Any other field set in the outer
  // message would make the sum too small.
  EXPECT_EQ(params.ByteSizeLong(), AndroidDecoderParams().ByteSizeLong() +
                                       params.decoder_params().ByteSizeLong() + 2);
}

TEST(AndroidDecoderTest, ConstructionRebuildsOnceOverNothing) {
  Service s;
  ASSERT_EQ(s.world.builds.size(), 1u);
  EXPECT_THAT(s.world.builds[0].lexicons, IsEmpty());
  EXPECT_EQ(s.world.builds[0].params.SerializeAsString(),
            AndroidDecoder::DefaultServiceParams().decoder_params().SerializeAsString());
  EXPECT_EQ(s.model()->NewScorerOrNull("<S>", ""), nullptr) << "an empty mixture";
  std::vector<DecoderResult> results;
  // A result lies ready, so the empty list below shows that no session was asked, not that one
  // found nothing.
  s.world.script = {DecoderResult("a", -1.0f, -1.0f)};
  EXPECT_EQ(s.Decode(&results), 0.0f) << "no layout, no session";
  EXPECT_THAT(results, IsEmpty());
}

TEST(AndroidDecoderTest, RebuildListsStaticModelsInNameOrder) {
  Service s;
  s.AddFakeStaticLm("b", {{"x", -1.0f}});
  s.AddFakeStaticLm("a", {{"y", -3.0f}});
  s.AddFakeStaticLm("\xC3\xA9", {});  // bytes compare unsigned: after "b"
  s.AddFakeStaticLm("ab", {});        // a proper prefix first
  // One build from the constructor and one for each of the four models.
  ASSERT_EQ(s.world.builds.size(), 5u);
  // The models were added as b, a, \xC3\xA9, ab, so the name order a, ab, b, \xC3\xA9 reads the
  // lexicons at 1, 3, 0, 2.
  EXPECT_THAT(s.world.builds.back().lexicons,
              ElementsAre(s.lexicons[1].get(), s.lexicons[3].get(), s.lexicons[0].get(),
                          s.lexicons[2].get()));
  // Four models of weight 1: each word's probability is a quarter of its own.
  EXPECT_FLOAT_EQ(s.Score("", "x"), -1.0f + std::log(0.25f));
  // The two models without words take their share of the weight as well: y scores -3 + ln 0.25,
  // about -4.39, not -3 + ln 0.5.
  EXPECT_FLOAT_EQ(s.Score("", "y"), -3.0f + std::log(0.25f));
}

TEST(AndroidDecoderTest, StaticWeightComesFromTheParams) {
  AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  params.set_static_lm_weight(3.0f);
  Service s(params);
  s.AddFakeStaticLm("a", {{"x", -1.0f}});
  s.AddFakeStaticLm("b", {{"y", -1.0f}});
  // Weights are normalised over the mixture: 3 / (3 + 3) = 0.5, so x scores -1 + ln 0.5, about
  // -1.69.
  EXPECT_FLOAT_EQ(s.Score("", "x"), -1.0f + std::log(0.5f)) << "equal weights either way";
}

TEST(AndroidDecoderTest, EveryRebuildReplacesEverySessionBeforeItsDecoderGoes) {
  auto s = std::make_unique<Service>();
  s->decoder->SetKeyboardLayout(Qwerty());  // decoder 2
  std::vector<DecoderResult> results;
  s->Decode(&results);  // session 3 on this thread
  // The join makes sure that session 4 exists before the rebuild and that nothing else touches the
  // World. The service keeps the entry after its thread has ended, so the rebuild below still
  // renews it.
  std::thread([&] { s->Decode(&results); }).join();  // session 4 on another
  s->world.events.clear();
  s->decoder->SetKeyboardLayout(Qwerty());
  // The old decoder goes last, after the final session made from it. Which thread comes first is
  // open, because the sessions are keyed by pthread_t and its values say nothing about the order
  // of creation.
  EXPECT_THAT(s->world.events, testing::AnyOf(
      ElementsAre("+decoder 5", "+session 6 of 5", "-session 3", "+session 7 of 5",
                  "-session 4", "-decoder 2"),
      ElementsAre("+decoder 5", "+session 6 of 5", "-session 4", "+session 7 of 5",
                  "-session 3", "-decoder 2")));
  // A layout without keys leaves every entry empty; a real one fills them
  // again.
  s->world.events.clear();
  s->decoder->SetKeyboardLayout(KeyboardLayout());
  // Here a single order suffices: the rebuild before handed out ids 6 and 7 while walking the same
  // map, so walking it again meets 6 first. The old sessions are deleted even though nothing takes
  // their place.
  EXPECT_THAT(s->world.events, ElementsAre("+decoder 8", "-session 6", "-session 7",
                                           "-decoder 5"));
  s->world.events.clear();
  s->decoder->SetKeyboardLayout(Qwerty());
  // No session is deleted here, as both entries were empty, yet both threads get a new one without
  // decoding again.
  EXPECT_THAT(s->world.events, ElementsAre("+decoder 9", "+session 10 of 9",
                                           "+session 11 of 9", "-decoder 8"));
  // Tear-down: the sessions, then the decoder.
  s->world.events.clear();
  s->decoder.reset();
  // The standard does not fix the order in which a map destroys its elements, so both orders of
  // the sessions pass; the decoder has to follow them in either case.
  EXPECT_THAT(s->world.events,
              testing::AnyOf(ElementsAre("-session 10", "-session 11", "-decoder 9"),
                             ElementsAre("-session 11", "-session 10", "-decoder 9")));
}

TEST(AndroidDecoderTest, SessionsBelongToTheirThreads) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  DecoderSessionInterface* mine = s.decoder->GetOrCreateSession();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(s.decoder->GetOrCreateSession(), mine);
  DecoderSessionInterface* theirs = nullptr;
  std::thread([&] { theirs = s.decoder->GetOrCreateSession(); }).join();
  EXPECT_NE(theirs, nullptr);
  // Both sessions are still alive here, the other one in the map after its thread ended, so
  // different addresses do mean different sessions. The pointers are only compared, since using
  // one needs the main lock and its own thread.
  EXPECT_NE(theirs, mine);
}

TEST(AndroidDecoderTest, MissingSessionIsRetriedOnTheNextDecode) {
  Service s;
  std::vector<DecoderResult> results;
  s.world.script = {DecoderResult("a", -1.0f, -1.0f)};
  // The failed attempt leaves an empty entry for this thread, and that entry is what makes the
  // rebuild below create session 3 before any further decode.
  EXPECT_EQ(s.Decode(&results), 0.0f);
  EXPECT_EQ(s.decoder->GetOrCreateSession(), nullptr);
  s.world.events.clear();
  s.decoder->SetKeyboardLayout(Qwerty());
  // The empty entry is refilled by the rebuild already.
  EXPECT_THAT(s.world.events, ElementsAre("+decoder 2", "+session 3 of 2", "-decoder 1"));
  EXPECT_GT(s.Decode(&results), 0.0f);
  EXPECT_EQ(results.size(), 1u);
}

TEST(AndroidDecoderDeathTest, BrokenCallerContracts) {
  // This style runs the dying statement in a freshly started copy of the test binary instead of
  // straight after a fork, so locks and threads at the moment of the fork play no part.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  Service s;
  std::vector<DecoderResult> results;
  const std::vector<int32_t> two = {1, 2}, three = {1, 2, 3};
  // Each call breaks one length only, so the text names the check that fired. No layout is set, so
  // the lengths have to be checked before the lack of a session can end the decode.
  EXPECT_DEATH(s.decoder->DecodeTouch("", "", false, false, two, three, three, three, false,
                                      &results),
               "Check failed: xs.size\\(\\) == pointer_ids.size\\(\\) ");
  EXPECT_DEATH(s.decoder->DecodeTouch("", "", false, false, three, three, two, three, false,
                                      &results),
               "Check failed: xs.size\\(\\) == ys.size\\(\\) ");
  EXPECT_DEATH(s.decoder->DecodeTouch("", "", false, false, three, three, three, two, false,
                                      &results),
               "Check failed: xs.size\\(\\) == times.size\\(\\) ");
  AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  // A log-probability of 0.5 would be a probability of about 1.65.
  params.mutable_dynamic_lm_params()->set_prefix_logp(0.5f);
  // Built outside EXPECT_DEATH: the constructor accepts the value, and the check fires only once a
  // dynamic model is made. With creation allowed, the missing file leads there.
  Service positive(params);
  EXPECT_DEATH(positive.decoder->LoadOrCreateDynamicLm("/nonexistent/user.dlm", true),
               "Check failed: prefix_logp <= 0 ");
}

// Touch data as the service builds it.

TEST(AndroidDecoderTest, GestureActions) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  std::vector<DecoderResult> results;
  auto actions = [&](int n, bool in_progress) {
    std::vector<int32_t> v(n, 7);
    // The literal has three code points, so it would fit the three-point gesture below; taps of
    // that number would be given its code points.
    s.decoder->DecodeTouch("abc", "", true, in_progress, v, v, v, v, false, &results);
    std::vector<int> out;
    for (const TouchPoint& p : s.world.touch_data.touch_points()) {
      out.push_back(p.action());
      EXPECT_FALSE(p.has_codepoint()) << "gestures carry no code points";
    }
    EXPECT_TRUE(s.world.touch_data.is_gesture());
    return out;
  };
  // The first point is DOWN even when it is also the last one of a finished gesture. After it, the
  // last point is UP only when the gesture is finished, and all others are MOVE.
  EXPECT_THAT(actions(1, false), ElementsAre(TouchPoint::DOWN));
  EXPECT_THAT(actions(2, false), ElementsAre(TouchPoint::DOWN, TouchPoint::UP));
  EXPECT_THAT(actions(2, true), ElementsAre(TouchPoint::DOWN, TouchPoint::MOVE));
  EXPECT_THAT(actions(3, false), ElementsAre(TouchPoint::DOWN, TouchPoint::MOVE, TouchPoint::UP));
}

TEST(AndroidDecoderTest, TapsCarryTheLiteralOnlyWhenItFitsTheTouches) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  std::vector<DecoderResult> results;
  const std::vector<int32_t> ids = {0, 1, 0}, xs = {10, 20, 30}, ys = {40, 50, 60},
                             times = {1, 2, 3};
  // The literal is four bytes but three code points, and code points are what has to match the
  // three touches. The in-progress flag is set too, and taps ignore it: each one stays DOWN.
  s.decoder->DecodeTouch("c\xC3\xA9t", "", false, true, ids, xs, ys, times, false, &results);
  const auto& points = s.world.touch_data.touch_points();
  ASSERT_EQ(points.size(), 3);
  EXPECT_FALSE(s.world.touch_data.is_gesture());
  const int32_t codepoints[] = {'c', 0xE9, 't'};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points[i].action(), TouchPoint::DOWN);
    EXPECT_EQ(points[i].pointer_id(), ids[i]);
    EXPECT_EQ(points[i].x(), xs[i]);
    EXPECT_EQ(points[i].y(), ys[i]);
    EXPECT_EQ(points[i].time(), times[i]);
    EXPECT_EQ(points[i].codepoint(), codepoints[i]);
  }
  // Two, four, zero and three code points against three touches. The fitting one has to stay last,
  // because the check after the loop reads the touch data it left behind.
  for (const char* literal : {"ct", "cats", "", "c\xFFt"}) {
    s.decoder->DecodeTouch(literal, "", false, false, ids, xs, ys, times, false, &results);
    bool any = false;
    for (const TouchPoint& p : s.world.touch_data.touch_points()) any |= p.has_codepoint();
    // A malformed byte is one U+FFFD, so "c\xFFt" still fits.
    EXPECT_EQ(any, std::string(literal) == "c\xFFt") << literal;
  }
  EXPECT_EQ(s.world.touch_data.touch_points(1).codepoint(), 0xFFFD);

  // A literal fitting the touches is attached up to its bound of code
  // points; one past it is not, and the touches go to the session without.
  const int bound = static_cast<int>(input_limits::kMaxLiteralCodepoints);
  for (int n : {bound, bound + 1}) {
    const std::vector<int32_t> many(n, 7);
    s.decoder->DecodeTouch(std::string(n, 'q'), "", false, false, many, many, many, many, false,
                           &results);
    ASSERT_EQ(s.world.touch_data.touch_points_size(), n);
    for (const TouchPoint& p : s.world.touch_data.touch_points()) {
      EXPECT_EQ(p.has_codepoint(), n == bound) << n;
    }
  }
}

// Two keys share the code q, at x 5 and x 50, and none has z or Q. So qzQ covers the choice
// between duplicates, a missing key and a difference in case.
TEST(AndroidDecoderTest, LiteralsAreTypedAtTheirKeysCentres) {
  Service s;
  KeyboardLayout layout;
  Key* q = layout.add_keys();
  q->set_code('q');
  q->set_center_x(5.0f);
  q->set_center_y(6.0f);
  Key* second_q = layout.add_keys();
  second_q->set_code('q');
  second_q->set_center_x(50.0f);
  s.decoder->SetKeyboardLayout(layout);
  std::vector<DecoderResult> results;
  s.decoder->DecodeLiteral("qzQ", "", false, &results);
  const auto& points = s.world.touch_data.touch_points();
  ASSERT_EQ(points.size(), 3);
  EXPECT_FALSE(s.world.touch_data.is_gesture());
  EXPECT_EQ(points[0].x(), 5.0f) << "the first key of that code";
  EXPECT_EQ(points[0].y(), 6.0f);
  EXPECT_EQ(points[1].x(), -kInf);
  EXPECT_EQ(points[1].y(), -kInf);
  EXPECT_EQ(points[2].x(), -kInf) << "codes match exactly";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points[i].action(), TouchPoint::DOWN);
    EXPECT_EQ(points[i].pointer_id(), 0);
    EXPECT_EQ(points[i].time(), i);
  }
  // A code point without a key keeps its value, although its position is lost.
  EXPECT_EQ(points[1].codepoint(), 'z');
  // Invalid UTF-8 decodes nothing at all.
  s.world.touch_data.Clear();
  // A result lies ready, so the 0 below does not come from an empty script, and the cleared touch
  // data shows that the session was never given the input.
  s.world.script = {DecoderResult("a", -1.0f, -1.0f)};
  EXPECT_EQ(s.decoder->DecodeLiteral("q\xFF", "", false, &results), 0.0f);
  EXPECT_EQ(s.world.touch_data.touch_points_size(), 0);
  // An empty literal predicts: no touch points.
  s.decoder->DecodeLiteral("", "", false, &results);
  EXPECT_EQ(s.world.touch_data.touch_points_size(), 0);
}

TEST(AndroidDecoderTest, PreparedContext) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  // Lowering needs a reason, not just a better score: Bar at -3 stays although bar has -1, because
  // it is possible as written and follows no literal "<S>". The alone stays for the same reason,
  // while after "<S>" its -4 loses to -1 and it is lowered.
  s.AddFakeStaticLm("a", {{"foo", -2.0f},
                          {"Bar", -3.0f},
                          {"bar", -1.0f},
                          {"The", -4.0f},
                          {"the", -1.0f},
                          {"Same", -2.0f},
                          {"same", -2.0f}});
  std::vector<DecoderResult> results;
  const std::pair<std::string, std::string> cases[] = {
      {"Foo Bar", "foo Bar "},         // impossible as written, possible lowered
      {"  Foo   Bar  ", "foo Bar "},   // blanks collapse
      {"<S> The", "<S> the "},         // after a literal "<S>", when it scores higher
      {"<S> Same", "<S> Same "},       // equal scores: as written
      {"The", "The "},                 // known as written
      {"Qux", "Qux "},                 // impossible either way
      {"", ""},
      {"Foo \xFF", ""},                // invalid UTF-8
  };
  for (const auto& c : cases) {
    s.Decode(&results, 3, false, c.first);
    EXPECT_EQ(s.world.context, c.second) << c.first;
    EXPECT_EQ(s.world.second_context, "");
  }
}

TEST(AndroidDecoderTest, ContextIsEmptyWithoutAScorer) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  std::vector<DecoderResult> results;
  s.Decode(&results, 3, false, "Foo bar");
  // The words are dropped altogether in this case, not passed on as they were written.
  EXPECT_EQ(s.world.context, "") << "no models, no scorer";
}

// Filtering and confidence.

DecoderResult R(const std::string& word, float total) {
  // Halving a float of this size is exact, so the two scores add up to precisely the total asked
  // for, and the tests can compare confidences with EXPECT_EQ.
  return DecoderResult(word, total / 2, total / 2);
}

// One scripted decode: what the session returns, how many taps were made and whether bad words are
// blocked, then the words that should come out in order and the confidence.
struct FilterCase {
  const char* name;
  std::vector<DecoderResult> raw;
  int taps;
  bool block;
  std::vector<std::string> words;
  float confidence;
};

// A bad word ahead of every good one is held back and offered in second place, or alone when no
// good word follows. It is dropped when blocking is on, in a prediction, when another bad word is
// already held, or when a good word came before it. A leading bad word makes the confidence 0 even
// when it is not shown.
TEST(AndroidDecoderTest, FilteringAndConfidence) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  TempFile badwords("zonk\nbad phrase\n");
  ASSERT_TRUE(s.decoder->AddBadwordsFromTextFile(badwords.path(), 0, 0));
  // The expected score is -8 for the three taps and -10 for five, so a best total of -20 gives -8
  // / -20 = 0.4 and -40 gives -10 / -40 = 0.25. A total of -2 gives 4, cut to 1. Dividing by +0
  // gives minus infinity, which the upper limit lets through; dividing by -0 gives plus infinity,
  // which it cuts to 1. A leading "<S>" is skipped and does not count as a bad word.
  const FilterCase cases[] = {
      {"good words", {R("good", -20), R("fine", -25)}, 3, false, {"good", "fine"}, 0.4f},
      {"bad then good", {R("zonk", -5), R("good", -7)}, 3, false, {"good", "zonk"}, 0.0f},
      {"blocked", {R("zonk", -5), R("good", -7)}, 3, true, {"good"}, 0.0f},
      {"prediction", {R("zonk", -5), R("good", -7)}, 0, false, {"good"}, 0.0f},
      {"only the first held", {R("zonk", -5), R("bad phrase", -6), R("good", -7)}, 3, false,
       {"good", "zonk"}, 0.0f},
      {"bad after good", {R("good", -20), R("zonk", -21), R("fine", -22)}, 3, false,
       {"good", "fine"}, 0.4f},
      {"bad alone", {R("a zonk", -5)}, 3, false, {"a zonk"}, 0.0f},
      {"bad alone blocked", {R("zonk", -5)}, 3, true, {}, 0.0f},
      {"reserved first", {R("<S>", -1), R("good", -20)}, 3, false, {"good"}, 0.4f},
      {"case merged", {R("good", -20), R("Good", -21)}, 3, false, {"good", "Good"}, 0.4f},
      {"confidence capped", {R("good", -2)}, 3, false, {"good"}, 1.0f},
      {"more touches", {R("good", -40)}, 5, false, {"good"}, 0.25f},
      {"total 0", {DecoderResult("good", 0.0f, 0.0f)}, 3, false, {"good"}, -kInf},
      {"total -0", {DecoderResult("good", -0.0f, -0.0f)}, 3, false, {"good"}, 1.0f},
      {"nothing", {}, 3, false, {}, 0.0f},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    s.world.script = c.raw;
    std::vector<DecoderResult> results;
    EXPECT_EQ(s.Decode(&results, c.taps, c.block), c.confidence);
    EXPECT_EQ(ResultWords(results), c.words);
  }
}

TEST(AndroidDecoderTest, OfferedBadWordLandsJustBelowTheFirst) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  TempFile badwords("zonk\n");
  ASSERT_TRUE(s.decoder->AddBadwordsFromTextFile(badwords.path(), 0, 0));
  // The totals are -5, -7 and -9, so zonk has to fall from first place to a spot between good and
  // fine.
  s.world.script = {DecoderResult("zonk", -2.0f, -3.0f), DecoderResult("good", -3.0f, -4.0f),
                    DecoderResult("fine", -4.0f, -5.0f)};
  std::vector<DecoderResult> results;
  EXPECT_EQ(s.Decode(&results), 0.0f);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].word(), "zonk");
  EXPECT_EQ(results[1].spatial_score(), -2.0f);
  // The language score absorbs the whole change and the spatial score stays. The bracket is 2 -
  // 2^-23, and adding it to -7 rounds to -5, since floats near 5 lie 2^-21 apart. With the spatial
  // -2 the total is -7, equal to that of good, so it is the place in the list that keeps zonk
  // second.
  EXPECT_EQ(results[1].lm_score(), -7.0f + (-1.1920929e-07f - -2.0f));
  EXPECT_EQ(results[1].total_score(), -7.0f) << "2^-23 below -7 rounds back to -7";
  EXPECT_EQ(results[2].word(), "fine");
}

TEST(AndroidDecoderTest, GesturesAreSure) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  // A total of -100 would give touches a low confidence; a gesture with any result reports 1
  // without looking at the score. With the script emptied further down it is 0, although the list
  // still holds the first result.
  s.world.script = {R("good", -100)};
  std::vector<DecoderResult> results;
  const std::vector<int32_t> v = {1, 2};
  EXPECT_EQ(s.decoder->DecodeTouch("", "", true, false, v, v, v, v, false, &results), 1.0f);
  s.world.script.clear();
  EXPECT_EQ(s.decoder->DecodeTouch("", "", true, false, v, v, v, v, false, &results), 0.0f);
}

TEST(AndroidDecoderTest, ConfidenceCountsEveryPointer) {
  AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  params.set_confidence_base_score(0.0f);
  params.set_confidence_score_per_touch(-1.0f);
  Service s(params);
  s.decoder->SetKeyboardLayout(Qwerty());
  s.world.script = {R("good", -8)};
  std::vector<DecoderResult> results;
  const std::vector<int32_t> pointers = {0, 1, 0, 2}, v = {0, 0, 0, 0};
  EXPECT_EQ(s.decoder->DecodeTouch("", "", false, false, pointers, v, v, v, false, &results),
            0.25f);
}

// Static models.

TEST(StaticLmTest, InstallationTakesBadWordsParamsAndModelInOneRebuild) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  LoudsLmParams params;
  // Written with a capital here and returned in lower case by the session below: bad words match
  // whatever their case.
  params.add_badwords("Zonk");
  // With a margin of 0, Good at -7.5 is dropped beside good at -7. FilteringAndConfidence installs
  // no margin and keeps both spellings one point apart.
  params.set_case_variant_margin(0.0f);
  params.mutable_decoder_params()->set_beam_size(77);
  TempFile file(ModelBytes(params, {"good", "zonk"}));
  // Counted before the load, because the constructor and the layout have caused builds already;
  // the load may add exactly one, though it brings bad words, parameters and a model.
  const size_t builds = s.world.builds.size();
  EXPECT_TRUE(LoadLoudsLmFromFile(s.decoder.get(), "main", file.path()));
  ASSERT_EQ(s.world.builds.size(), builds + 1);
  const World::Build& build = s.world.builds.back();
  EXPECT_EQ(build.lexicons.size(), 1u);
  // The model's decoder params merge over the service's.
  EXPECT_EQ(build.params.beam_size(), 77);
  // The model sets only the beam size, which wins over the service's 150; the three overrides it
  // leaves unset stay in force.
  EXPECT_EQ(build.params.max_results(), 20);
  EXPECT_EQ(build.params.tap_spatial_params().completion_penalty(), -4.0f);
  EXPECT_FALSE(build.params.gesture_spatial_params().allow_multiple_words());
  EXPECT_TRUE(std::isfinite(s.Score("", "good")));
  EXPECT_TRUE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "good"));
  // Its bad words and its case margin apply.
  s.world.script = {R("zonk", -5), R("good", -7), R("Good", -7.5f)};
  std::vector<DecoderResult> results;
  s.Decode(&results, 3, true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].word(), "good");
}

TEST(StaticLmTest, MappedRegionsAndContentVersion) {
  Service s;
  LoudsLmParams params;
  params.set_content_version(42);
  // The model is only part of the file, so both calls below have to work from region.offset and
  // region.length and not from the bounds of the file.
  const auto region = EmbedInRegion(ModelBytes(params, {"word"}), 24, 9);
  TempFile file(region.file);
  EXPECT_EQ(GetLoudsLmContentVersion(file.path(), region.offset, region.length), 42);
  EXPECT_TRUE(MapLoudsLmFromFile(s.decoder.get(), "main", file.path(), region.offset, region.length));
  EXPECT_TRUE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticAndDynamicLms, "word"));
  const std::string plain_bytes = ModelBytes(LoudsLmParams(), {"word"});
  TempFile plain(plain_bytes);
  // A model without a version reports 0, which a caller can tell apart from the -1 of a region
  // that cannot be loaded.
  EXPECT_EQ(GetLoudsLmContentVersion(plain.path(), 0, plain_bytes.size()), 0);
}

TEST(StaticLmTest, FailedLoadsChangeNothing) {
  Service s;
  TempFile good(ModelBytes(LoudsLmParams(), {"word"}));
  ASSERT_TRUE(LoadLoudsLmFromFile(s.decoder.get(), "main", good.path()));
  const size_t builds = s.world.builds.size();
  TempFile junk("not a model at all, not at all");
  // Capturing starts after the good model is in, so the errors come from the four failing calls
  // alone.
  LogCapture log;
  EXPECT_FALSE(LoadLoudsLmFromFile(s.decoder.get(), "main", junk.path()));
  EXPECT_FALSE(MapLoudsLmFromFile(s.decoder.get(), "main", junk.path(), 0, 0));
  EXPECT_FALSE(MapLoudsLmFromFile(s.decoder.get(), "main", "/nonexistent", 0, 0));
  EXPECT_EQ(GetLoudsLmContentVersion(junk.path(), 0, 20), -1);
  const std::vector<std::string> errors = log.TextsAt(kError);
  ASSERT_FALSE(errors.empty());
  // The call before the version query failed on /nonexistent, so a last line naming the junk file
  // has to come from the query: it reports its failures like the two loaders.
  EXPECT_THAT(errors.back(), EndsWith("Failed to load static language model from " +
                                      junk.path() + "\n"));
  EXPECT_EQ(s.world.builds.size(), builds);
  EXPECT_TRUE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "word"));
}

TEST(StaticLmTest, ReplacingAModelOfTheSameName) {
  Service s;
  LoudsLmParams first;
  first.add_badwords("zonk");
  TempFile a(ModelBytes(first, {"alpha"}));
  TempFile b(ModelBytes(LoudsLmParams(), {"beta"}));
  ASSERT_TRUE(LoadLoudsLmFromFile(s.decoder.get(), "main", a.path()));
  // The new parameters replace the stored ones and hold no bad words, but the bad-word set is kept
  // apart from them and only grows with an installation; ClearLms is what empties it.
  ASSERT_TRUE(LoadLoudsLmFromFile(s.decoder.get(), "main", b.path()));
  EXPECT_EQ(s.world.builds.back().lexicons.size(), 1u);
  EXPECT_FALSE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "alpha"));
  EXPECT_TRUE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "beta"));
  // The replaced model's bad words stay.
  s.decoder->SetKeyboardLayout(Qwerty());
  s.world.script = {R("zonk", -5)};
  std::vector<DecoderResult> results;
  s.Decode(&results, 3, true);
  EXPECT_THAT(results, IsEmpty());
}

TEST(StaticLmTest, ClearLmsKeepsLayoutAndLoudsParams) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  LoudsLmParams params;
  params.add_badwords("zonk");
  params.mutable_decoder_params()->set_beam_size(77);
  TempFile file(ModelBytes(params, {"word"}));
  ASSERT_TRUE(LoadLoudsLmFromFile(s.decoder.get(), "main", file.path()));
  s.decoder->ClearLms();
  const World::Build& build = s.world.builds.back();
  EXPECT_THAT(build.lexicons, IsEmpty());
  // The beam size came from the model that is now gone; it survives because the stored LOUDS
  // parameters are merged into every later build.
  EXPECT_EQ(build.params.beam_size(), 77);
  EXPECT_EQ(s.model()->NewScorerOrNull("<S>", ""), nullptr);
  EXPECT_FALSE(s.decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "word"));
  s.world.script = {R("zonk", -5)};
  std::vector<DecoderResult> results;
  s.Decode(&results, 3, true);
  EXPECT_EQ(results.size(), 1u) << "the bad words went too";
}

TEST(StaticLmTest, BadWordFilesMergeUnderTheLock) {
  Service s;
  s.decoder->SetKeyboardLayout(Qwerty());
  TempFile file("Zonk\nqux");
  // Asking for 100 bytes of an 8-byte file reports false, yet what could be read is merged: Zonk
  // ends in a newline and counts, while qux has none and might be the start of a longer word.
  // False therefore does not mean that nothing was added.
  EXPECT_FALSE(s.decoder->AddBadwordsFromTextFile(file.path(), 0, 100));
  EXPECT_FALSE(s.decoder->AddBadwordsFromTextFile("/tmp", 0, 0));
  s.world.script = {R("zonk", -5), R("qux", -6), R("good", -7)};
  std::vector<DecoderResult> results;
  s.Decode(&results, 3, true);
  EXPECT_THAT(ResultWords(results), ElementsAre("qux", "good")) << "the cut last line is not taken";
}

}  // namespace
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
