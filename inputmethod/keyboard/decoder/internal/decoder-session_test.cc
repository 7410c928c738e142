/*
 * Runs a decoder session against a fake lexicon and a fake language model, first as a whole from
 * touch input to ranked words, then part by part through a peer class that reaches inside it. A
 * test adds its words and sets its parameters, builds the decoder and the session from them, and
 * then decodes. A session carries its search over from one decode to the next, so several tests
 * compare a used session with a new one. Expected scores are worked out by hand as a spatial part
 * plus a language part, both log scores where higher is better. The session tests run once for
 * each way the fake lexicon can label its nodes, by code points or by UTF-8 bytes.
 */
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/case-variants.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/testing/decode-once.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/internal/testing/result-words.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"

namespace keyboard {
namespace decoder {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Negated, it is the score of a hypothesis that cannot win, and also the coordinate of a touch
// point that lies on no key.
constexpr float kInf = std::numeric_limits<float>::infinity();
// The test parameter is the label mode of the fake lexicon. A test fills lexicon_ and model_,
// changes params_ if it needs to, calls Build and only then uses decoder_ and session_, which are
// null until that call.
class SessionTest : public ::testing::TestWithParam<FakeLexicon::Labels> {
 protected:
  SessionTest() : lexicon_(new FakeLexicon(GetParam())) {}

  // May be called again within a test, which replaces both the decoder and its session; the words
  // stay, since the lexicon and the model belong to the fixture and are handed over as plain
  // pointers. The cast to DecoderSession gives the tests more than the interface that
  // CreateSession returns. On failure ASSERT_NE leaves only this function, not the test that
  // called it.
  void Build() {
    std::vector<const LexiconInterface*> lexicons = {lexicon_.get()};
    std::vector<LanguageModelInterface*> models;
    if (use_model_) models.push_back(&model_);
    decoder_.reset(new Decoder(params_, lexicons, models));
    session_.reset(static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
    ASSERT_NE(session_, nullptr);
  }

  // Words known to both the lexicon and the model.
  void AddWord(const std::string& word, float log_prob) {
    // Both sides get the same value, so a test that wants them to differ calls lexicon_->AddWord
    // alone or sets the unigram again afterwards.
    lexicon_->AddWord(word, log_prob);
    model_.SetUnigram(word, log_prob);
  }

  // With no session given, the fixture's own is used, and what it kept from earlier calls in the
  // same test is still there. Tests that need an untouched search pass a session of their own.
  std::vector<DecoderResult> Decode(const TouchData& data, const std::string& context = "",
                                    DecoderSession* session = nullptr) {
    return DecodeOnce(session == nullptr ? session_.get() : session, data, context);
  }

  // Declaration order matters: members are destroyed in reverse, so the session goes first, then
  // the decoder, and the model and lexicon they point to go last.
  std::unique_ptr<FakeLexicon> lexicon_;
  FakeLanguageModel model_;
  // Read only by Build, so a change needs another Build before it has an effect.
  bool use_model_ = true;
  DecoderParams params_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<DecoderSession> session_;
};

TEST_P(SessionTest, ExactTapsOfAShortWord) {
  AddWord("cat", -2.0f);
  AddWord("cut", -3.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_FLOAT_EQ(results[0].spatial_score(), 0.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -2.0f);
}


// Compares position by position and with exact float equality, so the same words in another order,
// or a score off by one bit, do not match. A NaN score would not even match itself. Exactness is
// the point: the tests that use it claim that two ways to the same input do the same arithmetic.
MATCHER_P(SameResults, expected, "") {
  if (arg.size() != expected.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i].word() != expected[i].word() ||
        arg[i].spatial_score() != expected[i].spatial_score() ||
        arg[i].lm_score() != expected[i].lm_score()) {
      return false;
    }
  }
  return true;
}

TEST_P(SessionTest, CorrectedTapCarriesTheKeyScoreAndTheCorrectionPenalty) {
  AddWord("cat", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("cst"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // The a key is one key width from the tap: -(1 / 0.7)^2, then -4 since the
  // nearest keys spell cst.
  const float a_score = -(1.0f / 0.7f) * (1.0f / 0.7f);
  // About -2.04 for the distance and -4 for the correction, -6.04 in all.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), a_score - 4.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -2.0f);
}

TEST_P(SessionTest, LexiconFallBackWhenTheModelCannotScoreTheWord) {
  lexicon_->AddWord("cat", -7.0f);  // unknown to the model
  Build();
  std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_FLOAT_EQ(results[0].lm_score(), -12.0f);  // -7 plus the back-off -5

  // Without any model the lexicon's own value counts, without back-off.
  use_model_ = false;
  Build();
  results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_FLOAT_EQ(results[0].lm_score(), -7.0f);
}

// The expected total is -9: -5 for the skipped space tap, and -4 from the model, made of -3 for
// the sequence a, cat and another -1 for the finished a.
TEST_P(SessionTest, TwoWordsAcrossASpaceTap) {
  AddWord("a", -1.0f);
  AddWord("cat", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("a cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "a cat");
  // The space tap is taken as the gap between the words, at the omission
  // penalty; the nearest keys spell the result, so no correction.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), -5.0f);
  // The fake scores the whole sequence, and the finished word's score is
  // carried in the history as well.
  EXPECT_FLOAT_EQ(results[0].lm_score(), (-1.0f + -2.0f) + -1.0f);
}

TEST_P(SessionTest, LiteralWithALetterThatHasNoKey) {
  AddWord("caf\xC3\xA9", -3.0f);
  // The plain spelling gets the better log probability, -1 against -3, so it would come first if
  // the row of the accented letter let an e through.
  AddWord("cafe", -1.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Literal({'c', 'a', 'f', 0xE9}));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "caf\xC3\xA9");
  EXPECT_FLOAT_EQ(results[0].lm_score(), -3.0f);
  // The keyless row types exactly its letter, at no spatial cost; the point
  // at infinity has the last key (the space bar) as its nearest key, so the
  // result does not spell the nearest keys.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), -4.0f);
  EXPECT_THAT(ResultWords(results), ::testing::Not(::testing::Contains("cafe")));
}

TEST_P(SessionTest, PredictionOnlyIsSortedAndNotCut) {
  // Each scorer returns at most max_results; their union is not cut.
  model_.SetPredictions("the", {{"cat", -2.0f}, {"dog", -1.0f}, {"end", -3.0f}});
  // A second scorer whose words do not overlap with the first one's, so the union can be counted.
  FakeLanguageModel second;
  second.SetPredictions("the", {{"fox", -0.5f}, {"emu", -4.0f}, {"owl", -5.0f}});
  params_.set_max_results(2);
  Build();
  // Build passes at most one model, so the decoder with two is made by hand from the same
  // parameters, and the session has to be made again from it.
  decoder_.reset(new Decoder(params_, {lexicon_.get()}, {&model_, &second}));
  session_.reset(static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  const std::vector<DecoderResult> results = Decode(TouchData(), "the ");
  // With a limit of 2, the first model gives dog and cat and loses end, and the second gives fox
  // and emu and loses owl. Sorted together by score that is -0.5, -1, -2, -4: four results, twice
  // the limit.
  EXPECT_THAT(ResultWords(results), ElementsAre("fox", "dog", "cat", "emu"));
  for (const DecoderResult& r : results) EXPECT_EQ(r.spatial_score(), 0.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -0.5f);
}

TEST_P(SessionTest, RefusedTouchInputGivesNoResultsRatherThanPredictions) {
  AddWord("a", -1.0f);
  model_.SetPredictions("the", {{"cat", -2.0f}});
  Build();
  // Shows first that the same tap and context do give a result when the input is accepted, so the
  // empty list that follows can only come from the number of taps.
  EXPECT_THAT(ResultWords(Decode(Taps("a"), "the ")), ::testing::Contains("a"));
  // One tap more than the kept-point bound.
  EXPECT_THAT(Decode(Taps(std::string(4097, 'a')), "the "), ::testing::IsEmpty());
  // Truly empty touch data does predict, and the session works on after the refusal. An empty
  // result and a prediction must stay apart, or a caller would be offered next words for a touch
  // that was made but not decoded.
  EXPECT_THAT(ResultWords(Decode(TouchData(), "the ")), ElementsAre("cat"));
}

TEST_P(SessionTest, ShortAndLongGestures) {
  // Equal log probabilities leave the decision to the shape of the gesture. keyboards, key and
  // board are there to compete as a longer word, a beginning and an ending of keyboard.
  for (const char* word : {"cat", "cut", "keyboard", "keyboards", "key", "board"}) AddWord(word, -3.0f);
  Build();
  EXPECT_EQ(Decode(Gesture("cat"))[0].word(), "cat");
  EXPECT_EQ(Decode(Gesture("cut"))[0].word(), "cut");
  EXPECT_EQ(Decode(Gesture("keyboard"))[0].word(), "keyboard");
}

TEST_P(SessionTest, TapsOneAtATimeEqualTapsAtOnce) {
  for (const char* word : {"the", "they", "then", "them", "thy", "a", "cat"}) AddWord(word, -2.5f);
  Build();
  const TouchData all = Taps("they", 13.0f, -9.0f);
  const std::vector<DecoderResult> at_once = Decode(all);
  ASSERT_FALSE(at_once.empty());
  // A session of its own is needed, because the fixture's has already decoded all four taps and
  // would have nothing left to build up.
  std::unique_ptr<DecoderSession> stepwise(
      static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  std::vector<DecoderResult> last;
  // Each call hands over the whole input so far, not just the new tap. From the second tap on the
  // session extends its kept search; the step from one tap to two starts it anew, as the cases of
  // SetTouchDataKeepsTheSearchOnlyWhenTheDataExtendsIt show. Only the last result is compared.
  for (int n = 1; n <= all.touch_points_size(); ++n) last = Decode(Prefix(all, n), "", stepwise.get());
  EXPECT_THAT(last, SameResults(at_once));
}

TEST_P(SessionTest, GestureGrownInStepsEqualsItBuiltAtOnce) {
  // A straight stroke at constant speed, whose features do not change as it
  // grows.
  for (const char* word : {"we", "wet", "ret", "et"}) AddWord(word, -2.0f);
  Build();
  const TouchData all = Gesture("wet", 20.0f);
  const std::vector<DecoderResult> at_once = Decode(all);
  ASSERT_FALSE(at_once.empty());
  EXPECT_EQ(at_once[0].word(), "wet");
  std::unique_ptr<DecoderSession> stepwise(
      static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  std::vector<DecoderResult> last;
  // Stops short of the full length, so the complete stroke with its own last action is first seen
  // by the decode after the loop.
  for (int n = 3; n < all.touch_points_size(); n += 3) {
    TouchData part = Prefix(all, n);
    // The finger is still down in a partial stroke, so its last point must be a move and not the
    // end of the gesture.
    part.mutable_touch_points(n - 1)->set_action(TouchPoint::MOVE);
    Decode(part, "", stepwise.get());
  }
  last = Decode(all, "", stepwise.get());
  EXPECT_THAT(last, SameResults(at_once));
}

// Where tokens lie in the pool decides at most the order of equal totals.
TEST_P(SessionTest, ResultsDoNotDependOnThePoolsHistory) {
  for (const char* word : {"hello", "hell", "help", "jello", "yellow", "well", "wall", "tall",
                           "tell", "the", "they", "a", "cat"}) {
    // Longer words cost more: a gets -2.25 and hello -3.25. Words of the same length tie in the
    // model, which makes equal totals possible.
    AddWord(word, -2.0f - static_cast<float>(std::strlen(word)) * 0.25f);
  }
  params_.set_token_pool_size(300);
  Build();
  // Orders by total, best first, and breaks ties by the word. Without the second key two equal
  // totals could come out in either order and the exact comparison would fail for no good reason.
  const auto sorted = [](std::vector<DecoderResult> results) {
    std::sort(results.begin(), results.end(), [](const DecoderResult& a, const DecoderResult& b) {
      return a.total_score() != b.total_score() ? a.total_score() > b.total_score()
                                                : a.word() < b.word();
    });
    return results;
  };
  for (const TouchData& data : {Gesture("helo"), Gesture("yelow"), Taps("tell", 30.0f, 20.0f)}) {
    // Its pool has never been used, which makes it the reference. The fixture's session is the one
    // with a history, and it gathers more of it with each round of the loop.
    std::unique_ptr<DecoderSession> fresh(
        static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
    const std::vector<DecoderResult> expected = sorted(Decode(data, "", fresh.get()));
    ASSERT_FALSE(expected.empty());
    // Other decodes first leave the free list in another order.
    Decode(Taps("they a cat", 20.0f, 0.0f));
    Decode(Gesture("wall"));
    EXPECT_THAT(sorted(Decode(data)), SameResults(expected));
  }
}

TEST_P(SessionTest, ADecodeWithoutANewRowReturnsThePreviousResults) {
  for (const char* word : {"the", "they", "then", "tho", "we", "wet"}) AddWord(word, -2.0f);
  Build();
  // A repeated identical request.
  const TouchData taps = Taps("the", 7.0f, 5.0f);
  // This result is the reference for the next two checks as well, which all run on the same
  // session.
  const std::vector<DecoderResult> first = Decode(taps);
  ASSERT_FALSE(first.empty());
  EXPECT_THAT(Decode(taps), SameResults(first));

  // A tap of a second finger.
  TouchData two_fingers = taps;
  // A point of another pointer adds no row to the sequence, so the search has nothing to advance
  // and the earlier results have to come back unchanged, not as an empty list.
  AddPoint(&two_fingers, TouchPoint::DOWN, 400.0f, 200.0f, 999)->set_pointer_id(1);
  EXPECT_THAT(Decode(two_fingers), SameResults(first));

  // A gesture update whose new points lie inside the resampling step.
  TouchData moving = Gesture("wet", 30.0f, false);
  const std::vector<DecoderResult> before = Decode(moving);
  ASSERT_FALSE(before.empty());
  const TouchPoint last = moving.touch_points(moving.touch_points_size() - 1);
  // One and two units beyond the last point, too little for a new resampled row, although the
  // touch data itself has grown by two points.
  AddPoint(&moving, TouchPoint::MOVE, last.x() + 1.0f, last.y(), last.time() + 5);
  AddPoint(&moving, TouchPoint::MOVE, last.x() + 2.0f, last.y(), last.time() + 10);
  EXPECT_THAT(Decode(moving), SameResults(before));
}

TEST_P(SessionTest, TinyPoolStillDecodesAOneLetterWord) {
  AddWord("a", -1.0f);
  // Zero and negative sizes have to work as well as 1, so the parameter cannot be used for the
  // pool just as it comes.
  for (int size : {1, 0, -5}) {
    params_.set_token_pool_size(size);
    Build();
    EXPECT_THAT(ResultWords(Decode(Taps("a"))), ElementsAre("a")) << size;
  }
}

TEST_P(SessionTest, ThreadsWithTheirOwnSessionsGiveTheSingleThreadResults) {
  for (const char* word : {"the", "they", "then", "cat", "cut", "keyboard", "a"}) {
    AddWord(word, -2.0f);
  }
  Build();
  const std::vector<TouchData> inputs = {Taps("they", 20.0f, 10.0f), Taps("cst"),
                                         Gesture("keyboard"), Taps("a cat")};
  std::vector<std::vector<DecoderResult>> expected;
  // Computed on the fixture's session before any thread starts, so no decode of the main thread
  // runs beside the others.
  for (const TouchData& data : inputs) expected.push_back(Decode(data));

  // Sized for the four threads up front. Each thread appends only to its own element, and the
  // outer vector no longer changes, so no lock is needed.
  std::vector<std::vector<std::vector<DecoderResult>>> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // The decoder, and with it the lexicon and the model, is shared by all threads; the session
      // holds the state of a search and so must belong to one thread alone.
      std::unique_ptr<DecoderSessionInterface> session(decoder_->CreateSession(TestLayout()));
      for (int round = 0; round < 5; ++round) {
        for (const TouchData& data : inputs) got[i].push_back(DecodeOnce(session.get(), data));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) {
    for (size_t j = 0; j < got[i].size(); ++j) {
      // Results were appended round after round in input order, so the remainder gives the input:
      // entry 6 of the 20 is input 2 of the second round, the gesture for keyboard.
      EXPECT_THAT(got[i][j], SameResults(expected[j % inputs.size()]));
    }
  }
}

// Follows one recording through its iterations, results and candidates, then decodes again into
// the same record.
TEST_P(SessionTest, DebugRecordingOfOneDecode) {
  AddWord("cat", -2.0f);
  AddWord("car", -2.5f);
  // One result is returned, yet the record must list the others too, marked as not returned.
  params_.set_max_results(1);
  Build();
  // The session is driven by its two calls directly, since DecodeOnce takes no debug request.
  // SetTouchData has to come first, as Decode works on the data set last.
  session_->SetTouchData(Taps("cat"), "", "");
  DecoderDebug debug;
  DecodeDebugRequest request;
  request.debug = &debug;
  std::vector<DecoderResult> results;
  session_->Decode(&results, &request);
  ASSERT_EQ(results.size(), 1u);
  // One iteration per row and one final one.
  EXPECT_EQ(debug.iterations_size(), 4);
  // Taps are decoded as they come, so there is no resampled copy to record; a gesture has one, as
  // the next test shows.
  EXPECT_FALSE(debug.has_resampled_touch_data());
  EXPECT_FALSE(debug.prediction_only());
  // The first row's beam is the root alone, without a key.
  ASSERT_EQ(debug.iterations(0).tokens_size(), 1);
  EXPECT_EQ(debug.iterations(0).tokens(0).text(), "");
  EXPECT_FALSE(debug.iterations(0).tokens(0).has_key());
  bool final_has_cat = false;
  // Index 3 is the iteration after the last of the three rows. The test looks for the token by its
  // text, because the order of tokens within an iteration is not part of what is promised here.
  for (const DecoderDebug::Token& token : debug.iterations(3).tokens()) {
    if (token.text() == "cat") {
      final_has_cat = true;
      EXPECT_EQ(token.key(), "t");
      EXPECT_EQ(token.prev_key(), "a");
      EXPECT_EQ(token.at_key_score(), 0.0f);
    }
  }
  EXPECT_TRUE(final_has_cat);
  ASSERT_GE(debug.results_size(), 2);
  EXPECT_EQ(debug.results(0).text(), "cat");
  EXPECT_TRUE(debug.results(0).returned());
  EXPECT_FALSE(debug.results(1).returned());
  for (int i = 1; i < debug.results_size(); ++i) {
    EXPECT_GE(debug.results(i - 1).total_score(), debug.results(i).total_score());
  }
  // Candidates: every distinct text once, in byte order.
  ASSERT_GT(debug.candidates_size(), 0);
  for (int i = 1; i < debug.candidates_size(); ++i) {
    EXPECT_LT(debug.candidates(i - 1).text(), debug.candidates(i).text());
  }
  // The empty text of the root sorts before every other string, and the root is there from the
  // first iteration on.
  EXPECT_EQ(debug.candidates(0).text(), "");
  EXPECT_EQ(debug.candidates(0).first_iteration(), 0);

  // A second decode into the same record appends its iterations and
  // candidates.
  const int iterations = debug.iterations_size();
  const int candidates = debug.candidates_size();
  // Decode stops the program when it is given a vector that is not empty, so a reused one must be
  // cleared first. The debug record has no such rule and keeps growing.
  results.clear();
  session_->SetTouchData(Taps("ca"), "", "");
  session_->Decode(&results, &request);
  // Two taps make two rows and one final iteration, so the record goes from 4 to 7.
  EXPECT_EQ(debug.iterations_size(), iterations + 3);
  // The candidates of the second decode are added as a list of their own and not merged with those
  // already there, although the texts may be the same. The order checked above therefore holds
  // within one decode, not across the record.
  EXPECT_EQ(debug.candidates_size(), 2 * candidates);
}

TEST_P(SessionTest, DebugRecordingOfAGestureAndOfAPrediction) {
  AddWord("cat", -2.0f);
  model_.SetPredictions("", {{"cat", -2.0f}});
  Build();
  DecoderDebug debug;
  DecodeDebugRequest request{&debug};
  std::vector<DecoderResult> results;
  const TouchData gesture = Gesture("cat");
  session_->SetTouchData(gesture, "", "");
  session_->Decode(&results, &request);
  // The number of rows after resampling, which need not be the number of touch points in the
  // gesture. The record has to agree with it in its points and, with the final iteration added, in
  // its iterations.
  const int n = session_->touch_sequence()->size();
  ASSERT_EQ(debug.resampled_touch_data().touch_points_size(), n);
  // The actions are made to fit the resampled points: the first is the touch, the last the lift,
  // and those between are moves.
  EXPECT_EQ(debug.resampled_touch_data().touch_points(0).action(), TouchPoint::DOWN);
  EXPECT_EQ(debug.resampled_touch_data().touch_points(1).action(), TouchPoint::MOVE);
  EXPECT_EQ(debug.resampled_touch_data().touch_points(n - 1).action(), TouchPoint::UP);
  EXPECT_EQ(debug.iterations_size(), n + 1);

  DecoderDebug prediction;
  // A new record, so that the zero counts below are not hidden by what the gesture has left in the
  // first one.
  request.debug = &prediction;
  results.clear();
  session_->SetTouchData(TouchData(), "", "");
  session_->Decode(&results, &request);
  EXPECT_TRUE(prediction.prediction_only());
  EXPECT_EQ(prediction.iterations_size(), 0);
  EXPECT_EQ(prediction.candidates_size(), 0);
  ASSERT_EQ(prediction.results_size(), 1);
  EXPECT_TRUE(prediction.results(0).returned());
}


TEST_P(SessionTest, CapitalisedResultsMergedByTheMarginRule) {
  AddWord("apple", -2.0f);
  AddWord("Apple", -3.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("apple"));
  ASSERT_GE(results.size(), 2u);
  EXPECT_THAT(std::vector<std::string>({results[0].word(), results[1].word()}),
              ElementsAre("apple", "Apple"));
  // Capitals fold onto their keys: both typed exactly.
  EXPECT_EQ(results[1].spatial_score(), 0.0f);
  // Apple lies 1 below apple, with both spatial scores at 0. A margin of 0 allows no gap and drops
  // it; a margin of -1.5 allows the gap of -1 and keeps it.
  EXPECT_THAT(ResultWords(MergeCaseVariants(results, 0.0f)), ::testing::Not(::testing::Contains("Apple")));
  EXPECT_THAT(ResultWords(MergeCaseVariants(results, -1.5f)), ::testing::Contains("Apple"));
}

// Zero is the best total a word can have here, with log probability 0 and an exact tap. It must
// not be taken for a missing score.
TEST_P(SessionTest, ResultOfTotalZeroIsKept) {
  AddWord("a", 0.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("a"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "a");
  EXPECT_EQ(results[0].total_score(), 0.0f);
}

TEST_P(SessionTest, TapsOfTheBaseLetterTypeATwoLetterExpansionWord) {
  // b a r types bär as a word, not only as a completion of bä (which would
  // carry the completion penalty).
  AddWord("b\xC3\xA4r", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("bar"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "b\xC3\xA4r");
  EXPECT_EQ(results[0].spatial_score(), 0.0f);
  // b a e r types it too, the e claimed by the expansion.
  const std::vector<DecoderResult> spelled = Decode(Taps("baer"));
  ASSERT_FALSE(spelled.empty());
  // Four taps for a word of three letters: the rows of a and e together are the spelled-out form
  // of the one accented letter.
  EXPECT_EQ(spelled[0].word(), "b\xC3\xA4r");
}

TEST_P(SessionTest, KeylessLettersOfALiteralAreComparedByTheirCodePoints) {
  AddWord("a\xC3\xA9x", -2.0f);  // aéx
  AddWord("a\xC3\xA8x", -2.0f);  // aèx
  Build();
  // Leaves a kept search for the other accented letter in the session. Both accented rows lie at
  // infinity, so their coordinates are the same, and the code point alone can tell that the next
  // input does not extend this one.
  ASSERT_FALSE(Decode(Literal({'a', 0xE9})).empty());
  const std::vector<DecoderResult> results = Decode(Literal({'a', 0xE8, 'x'}));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "a\xC3\xA8x");
  EXPECT_THAT(ResultWords(results), ::testing::Not(::testing::Contains("a\xC3\xA9x")));
}

TEST_P(SessionTest, KeylessRowMatchesCaseFoldedLetters) {
  for (const char* word : {"\xC3\xA9t", "\xC3\x89t", "at", "At", "1t", "et"}) AddWord(word, -2.0f);
  Build();
  // Moves the first point to minus infinity, so the row has no key even for a letter such as a,
  // which has one on the layout. What the row accepts then depends on its code point alone.
  const auto keyless_then_t = [](int32_t c) {
    TouchData data = Literal({c, 't'});
    data.mutable_touch_points(0)->set_x(-kInf);
    data.mutable_touch_points(0)->set_y(-kInf);
    return data;
  };
  // The upper-case form is accepted with the lower-case one, but the plain e of et is not: case is
  // folded here, accents are not. The words tie at -2, so the order is left open.
  EXPECT_THAT(ResultWords(Decode(keyless_then_t(0xE9))),
              ::testing::UnorderedElementsAre("\xC3\xA9t", "\xC3\x89t"));
  EXPECT_THAT(ResultWords(Decode(keyless_then_t('a'))), ::testing::UnorderedElementsAre("at", "At"));
  EXPECT_THAT(ResultWords(Decode(keyless_then_t('1'))), ElementsAre("1t"));
}

TEST_P(SessionTest, RepressedKeyScoresTheRepeatedKeyScore) {
  AddWord("cat", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("caat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // -8 for the second a, -4 since the nearest keys spell caat.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), -12.0f);
}

TEST_P(SessionTest, GestureDoubleLetterAndHyphen) {
  AddWord("hello", -2.0f);
  // Close to hello in its path but 4 worse in the model, so it should not win over the double
  // letter.
  AddWord("help", -6.0f);
  AddWord("e-mail", -2.0f);
  Build();
  // The path passes the l key once, and that one visit has to serve for both letters.
  std::vector<DecoderResult> results = Decode(Gesture("helo"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "hello");
  // The stroke has nothing for the hyphen, which must be passed over without a row of its own.
  results = Decode(Gesture("email"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "e-mail");
}

TEST_P(SessionTest, NaNFromAModelNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two sides are set apart on purpose: a usable -1 in the lexicon and NaN in the model. With
  // the back-off of -5 the word ends at -6.
  lexicon_->AddWord("cat", -1.0f);
  model_.SetUnigram("cat", nan);  // scored NaN: treated as impossible
  AddWord("cot", -4.0f);
  // cow is not in the lexicon, so a prediction is the only way it could get into the results.
  model_.SetPredictions("", {{"cow", nan}, {"cot", -4.0f}});
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  for (const DecoderResult& r : results) {
    EXPECT_TRUE(std::isfinite(r.total_score())) << r.word();
    EXPECT_NE(r.word(), "cow");
    // The lexicon's value plus back-off stands in for the NaN.
    if (r.word() == "cat") {
      EXPECT_EQ(r.lm_score(), -6.0f);
    }
  }
  // With no touch at all the predictions are the results, and there too the NaN entry is dropped
  // while the finite one stays.
  EXPECT_THAT(ResultWords(Decode(TouchData())), ElementsAre("cot"));
}

TEST_P(SessionTest, ClampedParametersStillDecode) {
  AddWord("cat", -2.0f);
  // A beam of zero, a step that is NaN and sigmas of zero or below cannot be used as they are
  // given; the session has to put workable values in their place.
  params_.set_beam_size(0);
  params_.set_gesture_resample_step(std::numeric_limits<float>::quiet_NaN());
  params_.mutable_tap_spatial_params()->set_key_sigma(0.0f);
  params_.mutable_gesture_spatial_params()->set_key_sigma(-1.0f);
  params_.mutable_gesture_spatial_params()->set_direction_sigma(0.0f);
  Build();
  std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  results = Decode(Gesture("cat"));
  // The gesture is held to less than the taps: it may find nothing, but what it does return must
  // not be NaN.
  for (const DecoderResult& r : results) EXPECT_FALSE(std::isnan(r.total_score()));
}

TEST_P(SessionTest, NonFiniteParametersNeverGiveNonFiniteResults) {
  for (const char* word : {"a", "at", "cat", "e-mail", "hello"}) AddWord(word, -2.0f);
  model_.SetPredictions("", {{"cat", -1.0f}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Lambdas without captures, so they convert to plain function pointers and fit in one vector.
  // The index of a setter in this list is what a failure message prints.
  const std::vector<void (*)(DecoderParams*, float)> setters = {
      [](DecoderParams* p, float v) { p->mutable_tap_spatial_params()->set_omission_penalty(v); },
      [](DecoderParams* p, float v) { p->mutable_tap_spatial_params()->set_correction_penalty(v); },
      [](DecoderParams* p, float v) { p->mutable_tap_spatial_params()->set_completion_penalty(v); },
      [](DecoderParams* p, float v) { p->set_lexicon_backoff_logp(v); },
      [](DecoderParams* p, float v) { p->set_prefix_lookahead_weight(v); },
      [](DecoderParams* p, float v) { p->mutable_gesture_spatial_params()->set_rescale_penalty(v); },
      [](DecoderParams* p, float v) { p->mutable_gesture_spatial_params()->set_first_key_weight(v); },
  };
  for (size_t i = 0; i < setters.size(); ++i) {
    for (float value : {nan, kInf, -kInf}) {
      // Starts from the defaults each time, so that just one parameter is bad and a failure points
      // to it.
      params_ = DecoderParams();
      setters[i](&params_, value);
      Build();
      // The inputs reach different penalties: a corrected tap, a space between words, a gesture
      // with a double letter, and prediction alone. An empty result passes, since only the scores
      // of returned words are checked.
      for (const TouchData& data : {Taps("cst"), Taps("a cat"), Gesture("hello"), TouchData()}) {
        for (const DecoderResult& r : Decode(data)) {
          EXPECT_TRUE(std::isfinite(r.spatial_score()) && std::isfinite(r.lm_score()))
              << "setter " << i << " value " << value << ": " << r.word();
        }
      }
    }
  }
}

TEST_P(SessionTest, ResultVectorMustComeInEmpty) {
  AddWord("cat", -2.0f);
  Build();
  session_->SetTouchData(Taps("cat"), "", "");
  std::vector<DecoderResult> results(1);
  // The death check runs the call in a child process, so the session here is not harmed. The
  // expected text includes the place of the check in its source file and must be changed when code
  // above that check is added or removed; the same goes for the other death tests below.
  EXPECT_DEATH(session_->Decode(&results, nullptr),
               "decoder-session.cc:132 Check failed: results->size\\(\\) == 0 results vector "
               "should be empty");
}

// ---------------------------------------------------------------------------
// The child lists of one decode.

TEST(ChildrenCacheTest, FindGivesWhatTheCursorGivesEveryTimeItIsAsked) {
  for (FakeLexicon::Labels labels : {FakeLexicon::Labels::kCodepoints,
                                     FakeLexicon::Labels::kUtf8Bytes}) {
    FakeLexicon lexicon(labels, true);
    for (const char* word : {"the", "then", "there", "to", "\xC3\xA9t\xC3\xA9", "a"}) {
      // strlen counts bytes, not letters: the gets -4, and the word with two accented letters has
      // 5 bytes and gets -6.
      lexicon.AddWord(word, -1.0f - static_cast<float>(std::strlen(word)));
    }
    lexicon.SetPrefixLogProb("th", -0.5f);
    // Every cursor of the lexicon, each asked for in turn, all again (the
    // store grew in between), and once more after a Clear.
    std::vector<CodepointNode> cursors = {CodepointNode::Root(&lexicon)};
    for (size_t i = 0; i < cursors.size(); ++i) cursors[i].GetChildren(&cursors);
    // The same node under another prefix value is another list.
    cursors.push_back(CodepointNode(lexicon.NodeFor("t"), 't', -7.0f, &lexicon));
    ChildrenCache cache;
    // The first pass fills the cache, the second must find the same lists in it, and the third
    // starts again from the cleared cache.
    for (int pass = 0; pass < 3; ++pass) {
      for (const CodepointNode& cursor : cursors) {
        std::vector<CodepointNode> expected;
        cursor.GetChildren(&expected);
        // The span is read before the next Find or Clear, either of which may change the store
        // behind it.
        const NodeSpan found = cache.Find(cursor);
        ASSERT_EQ(found.size(), expected.size()) << pass;
        for (size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(found[i].codepoint(), expected[i].codepoint());
          EXPECT_EQ(found[i].GetNodeData(), expected[i].GetNodeData());
          EXPECT_EQ(found[i].node().label, expected[i].node().label);
          EXPECT_EQ(found[i].prefix_logp(), expected[i].prefix_logp());
          EXPECT_EQ(found[i].lexicon(), expected[i].lexicon());
        }
      }
      if (pass == 1) cache.Clear();
    }
  }
}

// A lexicon that lists every node's children in reverse, as a lexicon with
// children in no particular order may.
class ReversedLexicon : public LexiconInterface {
 public:
  // Keeps a plain pointer and forwards to it, so the wrapped lexicon must outlive this one.
  explicit ReversedLexicon(const LexiconInterface* lexicon) : lexicon_(lexicon) {}
  LexiconNode Root() const override { return lexicon_->Root(); }
  std::string GetTermString(const LexiconNode& node) const override {
    return lexicon_->GetTermString(node);
  }
  void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const override {
    // Children are appended to whatever the caller already has, so only the new part may be
    // reversed: with x present and a, b, c added, the vector ends as x, c, b, a.
    const size_t first = children->size();
    lexicon_->GetChildren(node, children);
    std::reverse(children->begin() + static_cast<std::ptrdiff_t>(first), children->end());
  }
  bool GetTermLogProb(const LexiconNode& node, float* log_prob) const override {
    return lexicon_->GetTermLogProb(node, log_prob);
  }
  bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const override {
    return lexicon_->GetPrefixLogProb(node, log_prob);
  }
  bool IsTerminal(const LexiconNode& node) const override { return lexicon_->IsTerminal(node); }
  bool HasPrefixLogProbs() const override { return lexicon_->HasPrefixLogProbs(); }
  bool HasCodepointLabels() const override { return lexicon_->HasCodepointLabels(); }

 private:
  const LexiconInterface* lexicon_;
};

TEST(ChildrenCacheTest, TokenChildrenAreTheLexiconsListsSortedStablyByCodepoint) {
  FakeLexicon ordered(FakeLexicon::Labels::kCodepoints, true);
  FakeLexicon other(FakeLexicon::Labels::kUtf8Bytes, true);
  for (const char* word : {"ab", "ac", "b", "\xC3\xA9", "z", "-x"}) {
    ordered.AddWord(word, -2.0f);
    other.AddWord(word, -3.0f);
  }
  // Known to one lexicon only, so the merged list also has a code point without a partner.
  other.AddWord("q", -1.0f);
  const ReversedLexicon reversed(&ordered);
  // Lists in order, out of order, and both with ties across lexicons.
  const std::vector<std::vector<const LexiconInterface*>> cases = {
      {&ordered}, {&reversed}, {&ordered, &other}, {&reversed, &other}, {&other, &reversed}};
  for (const auto& lexicons : cases) {
    Token t;
    for (const LexiconInterface* lexicon : lexicons) t.nodes_.push_back(CodepointNode::Root(lexicon));
    std::vector<CodepointNode> expected;
    for (const CodepointNode& node : t.nodes_) node.GetChildren(&expected);
    // Stability is part of what is tested. Where both lexicons have a child for the same letter,
    // the two must stay in the order of the token's nodes, which a plain sort would not ensure.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const CodepointNode& a, const CodepointNode& b) {
                       return a.codepoint() < b.codepoint();
                     });
    ChildrenCache cache;
    t.BuildChildrenMap(&cache);
    ASSERT_EQ(t.children_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(t.children_[i].codepoint(), expected[i].codepoint()) << i;
      EXPECT_EQ(t.children_[i].lexicon(), expected[i].lexicon()) << i;
      EXPECT_EQ(t.children_[i].GetNodeData(), expected[i].GetNodeData()) << i;
    }
    // The unsorted list itself stays as the lexicon gives it.
    std::vector<CodepointNode> listed;
    t.nodes_[0].GetChildren(&listed);
    // Sorting is done for the token's own children. If it were done in the cached list, a later
    // Find for the same cursor would no longer match the lexicon.
    const NodeSpan found = cache.Find(t.nodes_[0]);
    ASSERT_EQ(found.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(found[i].GetNodeData(), listed[i].GetNodeData());
    }
  }
}

// ---------------------------------------------------------------------------
// The parts of a session, one at a time.

class DecoderSessionPeer {
 public:
  // Does not own the session. A peer has to be made anew after Build, since that replaces the
  // session it points to.
  explicit DecoderSessionPeer(DecoderSession* session) : s_(session) {}

  void AddToActive(Token* t) { s_->AddToActive(t); }
  Token* GetOrCreateNextToken(const std::vector<CodepointNode>& nodes, const Token& parent,
                              int key) {
    return s_->GetOrCreateNextToken(nodes, parent, key);
  }
  void CollectGarbage() { s_->CollectGarbage(); }
  std::vector<Token*> StartRow(int32_t r) { return s_->StartRow(r); }
  void AddToBeam(Token* t) {
    // The flag and the list say the same thing twice and have to be set together. The flag is
    // found by the token's index in the pool, so the token must have been taken from that pool.
    s_->in_beam_[s_->token_pool_->IndexOf(t)] = 1;
    s_->beam_.push_back(t);
  }
  size_t beam_size() const { return s_->beam_.size(); }
  TokenPool* pool() { return s_->token_pool_.get(); }
  std::vector<Token*> Active() const { return s_->ActiveTokensInPoolOrder(); }
  size_t num_histories() const { return s_->word_histories_.size(); }
  bool ScoreTap(const Token& src, int32_t r, int k, Token* dst) {
    return s_->ScoreTap(src, r, k, *s_->touch_sequence_, dst);
  }
  void AddWordGapToken(int32_t r, const Token& t) { s_->AddWordGapToken(r, t); }
  void AddCompletions(TokenNBest* prefixes, std::vector<DecoderResult>* results) {
    // The index belongs to one results vector. Left over from an earlier call, it would send words
    // to places in a vector that is no longer the one being filled.
    s_->result_index_.clear();
    s_->AddCompletions(prefixes, results);
  }
  void FinalRescore(std::vector<DecoderResult>* results) { s_->FinalRescore(results, nullptr); }
  size_t num_scorers() const { return s_->scorers_.size(); }

 private:
  DecoderSession* s_;
};

// A token whose committed at-key score (and so its total) is total.
Token WithTotal(float total, int16_t key = -1) {
  // The three other scores are set to minus infinity, which leaves the one given value to decide
  // the total.
  Token t;
  t.committed_at_key_ = total;
  t.committed_in_segment_ = -kInf;
  t.pending_at_key_ = -kInf;
  t.pending_in_segment_ = -kInf;
  t.key_ = key;
  return t;
}

std::vector<float> Totals(const std::vector<Token>& tokens) {
  std::vector<float> totals;
  for (const Token& t : tokens) totals.push_back(t.Total());
  return totals;
}

TEST(TokenNBestTest, KeepsTheBestN) {
  struct Case {
    int32_t capacity;
    std::vector<float> pushed;
    std::vector<float> taken;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first case the fourth push, -2, drives out -5. Capacities of zero and below keep
  // nothing, and a NaN is refused both by an empty list and by a full one.
  const Case cases[] = {
      {3, {-5, -1, -3, -2}, {-1, -2, -3}},
      {3, {-2, -1}, {-1, -2}},
      {1, {-4, -3, -9}, {-3}},
      {0, {-1, -2}, {}},
      {-2, {-1}, {}},
      {2, {nan, -7, -3, nan}, {-3, -7}},
  };
  for (const Case& c : cases) {
    TokenNBest best(c.capacity);
    for (float total : c.pushed) best.Push(WithTotal(total));
    EXPECT_EQ(Totals(best.Take()), c.taken) << c.capacity;
    // Take hands the tokens over and leaves the list empty.
    EXPECT_THAT(best.Take(), IsEmpty());
  }
}

TEST(TokenNBestTest, ATieWithTheWorstKeepsTheOlderToken) {
  TokenNBest best(3);
  for (float total : {-5.0f, -1.0f, -3.0f, -2.0f}) best.Push(WithTotal(total, 1));
  // Equal to the worst of the three kept tokens but with another key, so the key tells which of
  // the two was kept.
  best.Push(WithTotal(-3.0f, 2));
  const std::vector<Token> taken = best.Take();
  ASSERT_EQ(Totals(taken), (std::vector<float>{-1, -2, -3}));
  EXPECT_EQ(taken[2].key_, 1);
}

TEST(TokenPoolTest, TakeOrderAndExhaustion) {
  // Tokens go out from the highest index down: 2, then 1. The released 2 comes back first, then 0
  // is the last one left, and a further Take gives null and does not end the program.
  TokenPool pool(3);
  Token* last = pool.Take();
  EXPECT_EQ(pool.IndexOf(last), 2u);
  Token* middle = pool.Take();
  EXPECT_EQ(pool.IndexOf(middle), 1u);
  pool.Release(last);
  EXPECT_EQ(pool.Take(), last) << "the free list is a stack";
  EXPECT_NE(pool.Take(), nullptr);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.free_count(), 0u);
  // Frees all three tokens although none was released, and restores the first order as well, so
  // index 2 is next again.
  pool.Reset();
  EXPECT_EQ(pool.free_count(), 3u);
  EXPECT_EQ(pool.IndexOf(pool.Take()), 2u);
}

// cat goes from -3 to -1.5 in its old place and then ignores the worse -6; cut stays at -5, since
// a NaN total never replaces a number.
TEST(AddResultTest, EachWordOnceWithItsBestTotal) {
  std::vector<DecoderResult> results;
  ResultIndex index;
  AddResult(DecoderResult("cat", -1.0f, -2.0f), &results, &index);
  AddResult(DecoderResult("cut", -1.0f, -4.0f), &results, &index);
  AddResult(DecoderResult("cat", 0.0f, -1.5f), &results, &index);
  AddResult(DecoderResult("cat", -5.0f, -1.0f), &results, &index);
  AddResult(DecoderResult("cut", std::numeric_limits<float>::quiet_NaN(), 0.0f), &results, &index);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_EQ(results[0].total_score(), -1.5f);
  EXPECT_EQ(results[1].total_score(), -5.0f);
}

// Adds a small lexicon in which the model knows only the. Any other word falls back to the
// lexicon's -3 plus the back-off of -5, which is -8. The two taps set at the end give the session
// rows 0 and 1 to work on.
class SessionPartsTest : public SessionTest {
 protected:
  void SetUp() override {
    for (const char* word : {"a", "b", "c", "d", "e", "th", "the", "then", "thy", "there", "xq",
                             "xqz"}) {
      lexicon_->AddWord(word, -3.0f);
    }
    model_.SetUnigram("the", -1.5f);
    Build();
    session_->SetTouchData(Taps("ab"), "", "");
  }

  // A token on the node the prefix spells.
  Token On(const std::string& prefix, float total) {
    // Walks down from the root, so the token gets a real cursor with the prefix value it would
    // have in a search, not one put together by hand.
    Token t = WithTotal(total);
    decoder_->InitRootToken(&t);
    // The scores are set again because InitRootToken, needed for the root node, initialises the
    // token it is given.
    t.committed_at_key_ = total;
    t.committed_in_segment_ = -kInf;
    t.pending_at_key_ = -kInf;
    t.pending_in_segment_ = -kInf;
    CodepointNode node = t.nodes_[0];
    const LexiconNode target = lexicon_->NodeFor(prefix);
    // Each step goes to the child whose text is a beginning of the prefix: for the, that is t,
    // then th, then the. The loop ends only on the target node, so the prefix has to be one that
    // the lexicon spells; an empty one stays at the root.
    while (node.GetNodeData() != target.GetNodeData()) {
      std::vector<CodepointNode> children;
      node.GetChildren(&children);
      for (const CodepointNode& child : children) {
        const std::string term = lexicon_->GetTermString(child.node());
        if (prefix.compare(0, term.size(), term) == 0) node = child;
      }
    }
    t.nodes_ = {node};
    return t;
  }
};

TEST_P(SessionPartsTest, GarbageCollectionReleasesTokensBelowTheMedian) {
  struct Case {
    std::vector<float> outside_beam;
    std::vector<float> in_beam;
    std::vector<float> kept;
  };
  // Only tokens outside the beam count for the median. In the last case the median of -1, -2, -3
  // is -2, so -3 goes, while -9 and -8 stay because they are in the beam. Had those two been
  // counted, the median would be -3 and nothing would go. A token equal to the median stays, as
  // the two at -5 show.
  const Case cases[] = {
      {{-1, -2, -3, -4}, {}, {-1, -2}},
      {{-4}, {}, {-4}},
      {{-1, -5, -5}, {-9}, {-1, -5, -5, -9}},
      {{-1, -2, -3}, {-9, -8}, {-1, -2, -9, -8}},
  };
  const char* const words[] = {"a", "b", "c", "d", "e"};
  for (const Case& c : cases) {
    // Gives the tokens of the previous case back, so the cases do not mix.
    session_->Reset();
    DecoderSessionPeer peer(session_.get());
    // Runs on through both lists, so each token stands on a word of its own and none is taken for
    // the equivalent of another.
    size_t w = 0;
    for (float total : c.outside_beam) {
      Token* t = peer.pool()->Take();
      *t = On(words[w++], total);
      peer.AddToActive(t);
    }
    for (float total : c.in_beam) {
      Token* t = peer.pool()->Take();
      *t = On(words[w++], total);
      peer.AddToActive(t);
      peer.AddToBeam(t);
    }
    // Counted after the tokens were taken, so any growth comes from the collection: 2 in the first
    // case, where two of four are released.
    const size_t free_before = peer.pool()->free_count();
    peer.CollectGarbage();
    std::vector<float> kept;
    for (const Token* t : peer.Active()) kept.push_back(t->CurrentTotal());
    EXPECT_THAT(kept, ::testing::UnorderedElementsAreArray(c.kept));
    EXPECT_EQ(peer.pool()->free_count(),
              free_before + c.outside_beam.size() + c.in_beam.size() - c.kept.size());
  }
}

TEST_P(SessionPartsTest, RowStartPrunesToTheBeamWithTiesAndWithoutNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t beam_size;
    std::vector<float> totals;
    std::vector<float> beam;  // best first
  };
  // In the first case the second best total is -2 and three tokens share it, so the beam of 2
  // grows to 4 instead of cutting between equals. NaN never gets in, not even when the beam has
  // room to spare, as in the second case.
  const Case cases[] = {
      {2, {-2, -1, -3, -2, nan, -2}, {-1, -2, -2, -2}},
      {10, {-2, nan, -5}, {-2, -5}},
      {1, {-4, -9}, {-4}},
  };
  const char* const words[] = {"a", "b", "c", "d", "e", "th"};
  for (const Case& c : cases) {
    params_.set_beam_size(c.beam_size);
    Build();
    session_->SetTouchData(Taps("ab"), "", "");
    DecoderSessionPeer peer(session_.get());
    for (size_t i = 0; i < c.totals.size(); ++i) {
      Token* t = peer.pool()->Take();
      *t = On(words[i], c.totals[i]);
      if (std::isnan(c.totals[i])) t->lookahead_logp_ = nan;  // a NaN from a lexicon
      // Marks the scores as those of row 0, the row before the one that StartRow is about to
      // begin.
      t->committed_row_ = 0;
      peer.AddToActive(t);
    }
    std::vector<float> beam;
    for (const Token* t : peer.StartRow(1)) beam.push_back(t->Total());
    EXPECT_EQ(beam, c.beam) << c.beam_size;
    EXPECT_EQ(peer.beam_size(), c.beam.size());
    EXPECT_EQ(peer.Active().size(), c.totals.size()) << "pruning keeps tokens active";
  }
}

// For taps the second call finds the token of the first, although the key differs. For a gesture
// the key is part of what makes two tokens equivalent, so keys 3 and 4 give two tokens, and asking
// for key 4 again finds the second.
TEST_P(SessionPartsTest, TapRecombinationIgnoresKeysGestureKeepsThemApart) {
  DecoderSessionPeer peer(session_.get());
  session_->Reset();
  const Token parent = On("t", 0.0f);
  const Token child = On("th", 0.0f);
  Token* first = peer.GetOrCreateNextToken(child.nodes_, parent, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(peer.GetOrCreateNextToken(child.nodes_, parent, 4), first);

  session_->SetTouchData(Gesture("th"), "", "");
  session_->Reset();
  first = peer.GetOrCreateNextToken(child.nodes_, parent, 3);
  Token* other = peer.GetOrCreateNextToken(child.nodes_, parent, 4);
  EXPECT_NE(other, first);
  EXPECT_EQ(peer.GetOrCreateNextToken(child.nodes_, parent, 4), other);

  // A recombined entry that holds other nodes is a broken invariant.
  std::vector<CodepointNode> more = child.nodes_;
  more.push_back(child.nodes_[0]);
  // The token already held for key 4 has one node, while this call brings two.
  EXPECT_DEATH(peer.GetOrCreateNextToken(more, parent, 4),
               "decoder-session.cc:499 Check failed: it->second->nodes\\(\\)->size\\(\\) == "
               "nodes.size\\(\\)");
}

TEST_P(SessionPartsTest, SetTouchDataKeepsTheSearchOnlyWhenTheDataExtendsIt) {
  DecoderSessionPeer peer(session_.get());
  struct Case {
    const char* what;
    TouchData before;
    TouchData after;
    std::string context_after;
    bool kept;  // tokens survive and the sequence is extended in place
    bool sequence_kept;
  };
  TouchData later_times = Taps("abc");
  // Changes the times and one action but no coordinate, to show that neither of them counts when
  // the session decides whether new data extends the old.
  for (TouchPoint& p : *later_times.mutable_touch_points()) p.set_time(p.time() + 5000);
  later_times.mutable_touch_points(0)->set_action(TouchPoint::MOVE);
  TouchData other_codepoint = Taps("abc");
  other_codepoint.mutable_touch_points(1)->set_codepoint('q');
  TouchData nan_before = Taps("ab");
  nan_before.mutable_touch_points(0)->set_y(std::numeric_limits<float>::quiet_NaN());
  // A search is kept only if every earlier point is still there with its place and code point, and
  // there were at least two of them. A changed context is the one case where the two answers
  // differ: the tokens hold scores from the old context and must go, while the rows do not depend
  // on it and stay.
  const Case cases[] = {
      {"extended", Taps("ab"), Taps("abc"), "", true, true},
      {"one point before", Taps("a"), Taps("ab"), "", false, false},
      {"other times and actions", Taps("ab"), later_times, "", true, true},
      {"other coordinates", Taps("ab"), Taps("sbc"), "", false, false},
      {"fewer points", Taps("abc"), Taps("ab"), "", false, false},
      {"context changed", Taps("ab"), Taps("abc"), "the ", false, true},
      {"other code point", Taps("ab"), other_codepoint, "", false, false},
      {"NaN counts as equal", nan_before, Taps("abc"), "", true, true},
      {"gesture after taps", Taps("ab"), Gesture("abc"), "", false, false},
  };
  for (const Case& c : cases) {
    DecodeOnce(session_.get(), c.before);
    const TouchSequence* sequence = session_->touch_sequence();
    const size_t active = session_->num_active_tokens();
    // Without a live token the check for a kept search would compare zero with zero and prove
    // nothing.
    ASSERT_GT(active, 0u) << c.what;
    // The model keeps a list of the contexts it was asked about, so growth in it shows that new
    // scoring was set up; that may happen only when the context changes.
    const size_t contexts = model_.contexts().size();
    session_->SetTouchData(c.after, c.context_after, "");
    EXPECT_EQ(session_->num_active_tokens() == active, c.kept) << c.what;
    EXPECT_EQ(session_->touch_sequence() == sequence, c.sequence_kept) << c.what;
    EXPECT_EQ(model_.contexts().size() > contexts, !c.context_after.empty()) << c.what;
    // Leaves a single other tap and the empty context behind, so the next case cannot extend the
    // data of this one.
    session_->SetTouchData(Taps("e"), "", "");
  }
}

TEST_P(SessionPartsTest, HistoryIds) {
  session_->Reset();
  // Ids start at 1, and -1 stands for no earlier word. The same word after the same history gives
  // the same id, so after these calls 1 is a, 2 is a b and 3 is b.
  EXPECT_EQ(session_->GetOrCreateHistoryId(-1, "a"), 1);
  EXPECT_EQ(session_->GetOrCreateHistoryId(-1, "a"), 1);
  EXPECT_EQ(session_->GetOrCreateHistoryId(1, "b"), 2);
  EXPECT_EQ(session_->GetOrCreateHistoryId(-1, "b"), 3);
  EXPECT_THAT(session_->GetWordHistory(2), ElementsAre("a", "b"));

  // Only the list held by a live token survives a row start; a list made
  // anew under another parent id is still found.
  DecoderSessionPeer peer(session_.get());
  Token* t = peer.pool()->Take();
  *t = On("a", 0.0f);
  // Holds on to the list a b. The lists a and b have no token, so the row start drops them.
  t->history_id_ = 2;
  t->committed_row_ = 0;
  peer.AddToActive(t);
  peer.StartRow(1);
  EXPECT_EQ(peer.num_histories(), 1u);
  const int32_t a = session_->GetOrCreateHistoryId(-1, "a");
  // The old id 1 is not given out again; a new list takes the next number. The second lookup then
  // finds 2 although its parent is now 4 and no longer 1, so lists are matched by their words and
  // not by the id of the parent.
  EXPECT_EQ(a, 4);
  EXPECT_EQ(session_->GetOrCreateHistoryId(a, "b"), 2);

  EXPECT_DEATH(session_->GetWordHistory(42),
               "decoder-session.cc:538 Check failed: found No word history found for id 42");
}

TEST_P(SessionPartsTest, ScoreTapOutsideTheRowsIsFatal) {
  DecoderSessionPeer peer(session_.get());
  Token t = On("a", 0.0f);
  // The two taps from SetUp make rows 0 and 1, so 2 is the first row that does not exist.
  EXPECT_DEATH(peer.ScoreTap(t, 2, 0, &t),
               "decoder-session.cc:1089 Check failed: next_index < touch_sequence->size\\(\\) ");
}

TEST_P(SessionPartsTest, WordGapNeverOverwritesABetterHypothesis) {
  DecoderSessionPeer peer(session_.get());
  session_->Reset();
  Token next_word = On("", 0.0f);
  decoder_->InitRootToken(&next_word);
  // Describes a token that has finished the word a and stands at the root again, ready for the
  // first letter of the next word.
  next_word.history_id_ = session_->GetOrCreateHistoryId(-1, "a");
  next_word.key_ = 0;
  next_word.committed_at_key_ = -1.0f;

  peer.AddWordGapToken(1, next_word);
  ASSERT_EQ(peer.Active().size(), 1u);
  // The same pointer is watched through all three calls, because a better score must reach this
  // token and not a new one.
  Token* gap = peer.Active()[0];
  EXPECT_EQ(gap->pending_at_key_, -6.0f);  // -1 plus the omission penalty -5
  const size_t free_tokens = peer.pool()->free_count();

  // A worse equivalent is offered the score and takes no token.
  next_word.committed_at_key_ = -3.0f;
  // This offer comes to -3 - 5 = -8, below the -6 already there.
  peer.AddWordGapToken(1, next_word);
  EXPECT_EQ(peer.Active().size(), 1u);
  EXPECT_EQ(gap->pending_at_key_, -6.0f);
  EXPECT_EQ(peer.pool()->free_count(), free_tokens);

  // A better one raises the score in place.
  next_word.committed_at_key_ = 0.0f;
  peer.AddWordGapToken(1, next_word);
  EXPECT_EQ(peer.Active().size(), 1u);
  EXPECT_EQ(gap->pending_at_key_, -5.0f);
  EXPECT_EQ(peer.pool()->free_count(), free_tokens);
}

TEST_P(SessionPartsTest, CompletionsFromPredictionsThenGreedyWalks) {
  DecoderSessionPeer peer(session_.get());
  model_.SetPredictions("new", {{"the", -1.0f}, {"there", -2.0f}, {"cat", -3.0f}});
  // The context has to differ from the one before, or the session would keep its scorers and the
  // predictions just set would not be asked for.
  session_->SetTouchData(Taps("th"), "new ", "");  // new scorers, which predict
  {
    TokenNBest prefixes(3);
    prefixes.Push(On("th", -1.0f));
    prefixes.Push(On("xq", -3.0f));
    std::vector<DecoderResult> results;
    peer.AddCompletions(&prefixes, &results);
    // The tap completion penalty -2 plus the prefix's at-key score; xq gets
    // no greedy completion once a prediction has matched.
    ASSERT_EQ(results.size(), 2u);
    // the scores -1 - 2 = -3 in space and takes its -1 from the prediction, not the -1.5 of the
    // unigram. cat is predicted too but begins with neither prefix, so it is left out.
    EXPECT_EQ(results[0].word(), "the");
    EXPECT_EQ(results[0].spatial_score(), -3.0f);
    EXPECT_EQ(results[0].lm_score(), -1.0f);
    EXPECT_EQ(results[1].word(), "there");
  }
  model_.SetPredictions("newer", {{"cat", -3.0f}});
  session_->SetTouchData(Taps("th"), "newer ", "");
  {
    TokenNBest prefixes(3);
    prefixes.Push(On("xq", -3.0f));
    std::vector<DecoderResult> results;
    peer.AddCompletions(&prefixes, &results);
    // Nothing predicted matches: the walk down the best path records every
    // word on it, scored by the model or else by the lexicon plus back-off.
    ASSERT_EQ(ResultWords(results), (std::vector<std::string>{"xq", "xqz"}));
    // The model does not know xq, so the lexicon's -3 and the back-off of -5 count; the spatial
    // score is the prefix's -3 and the completion penalty of -2.
    EXPECT_EQ(results[0].lm_score(), -8.0f);
    EXPECT_EQ(results[0].spatial_score(), -5.0f);
  }
  // A prediction the model finds impossible is none: it completes nothing
  // and leaves the greedy walk its turn.
  model_.SetPredictions("newest", {{"xqa", -std::numeric_limits<float>::infinity()}});
  session_->SetTouchData(Taps("th"), "newest ", "");
  {
    TokenNBest prefixes(3);
    prefixes.Push(On("xq", -3.0f));
    std::vector<DecoderResult> results;
    peer.AddCompletions(&prefixes, &results);
    EXPECT_EQ(ResultWords(results), (std::vector<std::string>{"xq", "xqz"}));
  }
}

TEST_P(SessionPartsTest, FinalRescoring) {
  DecoderSessionPeer peer(session_.get());
  struct TapCase {
    const char* taps;
    const char* word;
    float adjustment;
  };
  // The result is compared with what the nearest keys spell. Apostrophes, capitals and accents
  // make no difference, while another letter, a missing one or an extra one costs 4, taking the -1
  // to -5.
  const TapCase tap_cases[] = {
      {"cant", "can't", 0.0f},
      {"cane", "cant", -4.0f},
      {"cafe", "Caf\xC3\xA9", 0.0f},
      {"cafe", "caf", -4.0f},
      {"ca", "cab", -4.0f},
  };
  for (const TapCase& c : tap_cases) {
    session_->SetTouchData(Taps(c.taps), "", "");
    std::vector<DecoderResult> results = {DecoderResult(c.word, -1.0f, -2.0f)};
    peer.FinalRescore(&results);
    EXPECT_EQ(results[0].spatial_score(), -1.0f + c.adjustment) << c.word;
  }
  session_->SetTouchData(Gesture("cat"), "", "");
  // The pairs fit an extra cost of twice the spatial score, but at most 4: -1 loses 2 more, -2
  // loses 4, -10 also just 4, and a perfect 0 loses nothing.
  for (const auto& c : std::vector<std::pair<float, float>>{
           {-1.0f, -3.0f}, {-2.0f, -6.0f}, {-10.0f, -14.0f}, {0.0f, 0.0f}}) {
    std::vector<DecoderResult> results = {DecoderResult("cat", c.first, -2.0f)};
    peer.FinalRescore(&results);
    EXPECT_EQ(results[0].spatial_score(), c.second) << c.first;
  }
}

// A derived fixture is a suite of its own and needs its own instantiation; the one for SessionTest
// does not cover it.
INSTANTIATE_TEST_SUITE_P(BothLabelModes, SessionPartsTest,
                         ::testing::Values(FakeLexicon::Labels::kCodepoints,
                                           FakeLexicon::Labels::kUtf8Bytes));

INSTANTIATE_TEST_SUITE_P(BothLabelModes, SessionTest,
                         ::testing::Values(FakeLexicon::Labels::kCodepoints,
                                           FakeLexicon::Labels::kUtf8Bytes));

}  // namespace decoder
}  // namespace keyboard
