// A decoder over a small lexicon and model fed arbitrary parameters, touch
// data and contexts, decoding and predicting several requests in a row: no
// crash, no hang, no sanitizer report, and no result with a score that is
// not finite.
//
// Lexicons: the static one (bytes), a code-point one, both, or the static
// one beside a learning model's; models: the static one, mixtures with a
// fake or with the learning model, the fake alone, or none.
//
// Input: lexicon and model choice, a bit mask of parameter overrides and
// their values, then up to six requests, each a context, a touch-data
// header and its points (a request may extend the points of the one before).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"
#include "platform/android/log_sink.h"

namespace {

using keyboard::decoder::DecodeDebugRequest;
using keyboard::decoder::DecoderDebug;
using keyboard::decoder::DecoderFactory;
using keyboard::decoder::DecoderInterface;
using keyboard::decoder::DecoderParams;
using keyboard::decoder::DecoderResult;
using keyboard::decoder::DecoderSessionInterface;
using keyboard::decoder::FakeLanguageModel;
using keyboard::decoder::FakeLexicon;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::LanguageModelInterface;
using keyboard::decoder::LexiconInterface;
using keyboard::decoder::TouchData;
using keyboard::decoder::TouchPoint;
using keyboard::decoder::android::AndroidDecoder;
using keyboard::decoder::lm::DynamicLm;
using keyboard::decoder::lm::InterpolatedLm;
using keyboard::decoder::lm::LoudsLmAdapter;
namespace model_writer = keyboard::lm::louds::model_writer;

// Words with capitals, accents, letters without a key, two-letter
// expansions, an apostrophe and a hyphen.
// clang-format off
constexpr const char* kWords[] = {
    "the",   "they", "then",  "than",    "to",     "too",  "two",   "tea",  "ten",
    "a",     "i",    "is",    "it",      "in",     "hello", "help", "world", "word",
    "work",  "don't", "e-mail", "caf\xC3\xA9", "na\xC3\xAFve", "b\xC3\xA4r", "\xC3\xBC" "ber",
    "\xC5\x93uvre", "stra\xC3\x9F" "e", "The", "New", "York", "new", "you", "your", "yes",
    "zoo",   "quiz", "jump",  "over",    "lazy",   "dog",  "fox",   "brown", "quick"};
// clang-format on

struct Models {
  // Builds everything the inputs share, from one word list: each word goes both into the list that
  // becomes the byte image and into the code-point lexicon, so both lexicons hold the same words
  // with the same log probabilities. Members are filled in order of need: the adapter needs the
  // serialized bytes, and the mixture needs the adapter and the fake.
  Models() : codepoints(FakeLexicon::Labels::kCodepoints, true) {
    std::vector<model_writer::WordCount> words;
    // Falls by 0.25 a word, so no two words tie: "the" gets -2.0, "they" -2.25, "then" -2.5.
    float log_prob = -2.0f;
    for (const char* word : kWords) {
      words.push_back({word, 1, log_prob});
      codepoints.AddWord(word, log_prob);
      log_prob -= 0.25f;
    }
    // Has to follow the loop, since the prefix values are derived from the words added so far.
    codepoints.SetPrefixLogProbsFromWords();
    // Besides the single words the text carries three word pairs, so that a context such as "the"
    // or "New" can change a score.
    std::istringstream arpa(model_writer::WordCountsArpa(
        words, {{"the", "quick", -0.5f}, {"New", "York", -0.1f}, {"you", "too", -1.0f}}));
    model_writer::ArpaOptions options;
    options.prefix_logps = true;
    model_writer::ModelImage image;
    std::string error;
    // A failure here is a broken setup and not a property of the fuzz input, so it stops the run
    // before any input is tried.
    if (!model_writer::ArpaToModel(arpa, options, &image, nullptr, &error)) std::abort();
    bytes = model_writer::SerializeModel(image);
    std::unique_ptr<keyboard::lm::louds::LoudsLm> lm(
        new keyboard::lm::louds::LoudsLm(keyboard::lm::LoudsLmParams()));
    // The mapped buffer is a member and not a local of this constructor, so it stays alive as long
    // as the model that was mapped over it.
    if (!lm->Map(bytes.data(), bytes.size())) std::abort();
    louds.reset(new LoudsLmAdapter(std::move(lm)));

    fake.SetUnigram("the", -1.0f);
    fake.SetUnigram("quick", -3.0f);
    fake.SetUnigram("caf\xC3\xA9", -2.0f);
    fake.SetPredictions("the", {{"quick", -0.5f}, {"lazy", -1.5f}});
    fake.SetPredictions("", {{"the", -1.0f}});
    // The mixture is handed plain pointers. Both parts are members of the same object, which keeps
    // them alive beside it; their weights are 1.0 and 0.5.
    mixture.reset(new InterpolatedLm({{louds.get(), 1.0f}, {&fake, 0.5f}}));

    // The extra keys below continue a grid with rows 150 high. The third row is centred at 2.5 *
    // 150 = 375, where the apostrophe goes, and the fourth at 3.5 * 150 = 525. In that fourth row
    // the function key covers x from 0 to 200, the space bar 250 to 750 and the hyphen 900 to
    // 1000.
    keyboard::decoder::BuildQwertyLayout(100.0f, 150.0f, &layout);
    // A space bar below the letters, apostrophe and hyphen keys, and a
    // function key (code -5).
    const struct {
      int32_t code;
      float x, y, width;
    } kExtraKeys[] = {{' ', 500.0f, 525.0f, 500.0f},
                      {'\'', 900.0f, 375.0f, 100.0f},
                      {'-', 950.0f, 525.0f, 100.0f},
                      {-5, 100.0f, 525.0f, 200.0f}};
    for (const auto& extra : kExtraKeys) {
      auto* key = layout.add_keys();
      key->set_code(extra.code);
      key->set_center_x(extra.x);
      key->set_center_y(extra.y);
      key->set_width(extra.width);
      key->set_height(150.0f);
    }
    // Four rows of 150; the bottom row, centred at 525, ends exactly here.
    layout.set_keyboard_height(600.0f);
  }

  std::string bytes;
  std::unique_ptr<LoudsLmAdapter> louds;
  FakeLexicon codepoints;
  FakeLanguageModel fake;
  std::unique_ptr<InterpolatedLm> mixture;
  KeyboardLayout layout;
};

// Built on the first call and then shared by all inputs, as building it each time would dominate
// the run. It is never deleted, so no destructor runs at exit. State that an input may change must
// not live here, or a crash would depend on the inputs before it.
const Models& TheModels() {
  static const Models* models = new Models;
  return *models;
}

// Ordinary values most of the time, the awkward ones often enough.
float AnyFloat(FuzzedDataProvider* in, float low, float high) {
  // These values ignore low and high: a caller asking for 0 to 2 can still get an infinity or a
  // NaN.
  static constexpr float kSpecial[] = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       1e-30f,
                                       -1e-30f,
                                       1e30f,
                                       -1e30f,
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};
  // One bool decides between the table and the range, so the range applies only to the second
  // case.
  if (in->ConsumeBool()) return in->PickValueInArray(kSpecial);
  return in->ConsumeFloatingPointInRange(low, high);
}

// The range is narrow enough that sums of many such values stay far from overflow, so a result
// that is not finite can't be blamed on these parameters.
float FiniteFloat(FuzzedDataProvider* in) { return in->ConsumeFloatingPointInRange(-30.0f, 30.0f); }

// Sizes, sigmas and the resample step may be anything (the decoder clamps
// them); scores and penalties stay finite, as the service's files give them.
DecoderParams Params(FuzzedDataProvider* in) {
  // Starts from the service's defaults and overrides a field only when its mask bit is set. A
  // field that is not overridden consumes no input, so a mask of 0 leaves the defaults whole and
  // all remaining bytes to the requests. Renumbering the bits or reordering the lines changes what
  // saved inputs mean.
  DecoderParams p = AndroidDecoder::DefaultServiceParams().decoder_params();
  const uint32_t mask = in->ConsumeIntegral<uint32_t>();
  // The mask is unsigned, so testing bit 31 is well defined.
  auto on = [mask](int bit) { return (mask >> bit) & 1u; };
  // Includes zero and negative sizes on purpose.
  auto size = [in]() { return in->ConsumeIntegralInRange<int32_t>(-3, 400); };
  if (on(0)) p.set_beam_size(size());
  if (on(1)) p.set_token_pool_size(in->ConsumeIntegralInRange<int32_t>(-3, 3000));
  if (on(2)) p.set_max_results(size());
  if (on(3)) p.set_max_completion_prefixes(size());
  if (on(4)) p.set_max_next_word_tokens(size());
  if (on(5)) p.set_gesture_resample_step(AnyFloat(in, 0.0f, 2.0f));
  if (on(6)) p.set_expansion_beam(FiniteFloat(in));
  if (on(7)) p.set_word_end_beam(FiniteFloat(in));
  if (on(8)) p.set_prefix_lookahead_weight(FiniteFloat(in));
  if (on(9)) p.set_lexicon_backoff_logp(FiniteFloat(in));
  auto* tap = p.mutable_tap_spatial_params();
  if (on(10)) tap->set_key_sigma(AnyFloat(in, 0.0f, 3.0f));
  if (on(11)) tap->set_correction_penalty(FiniteFloat(in));
  if (on(12)) tap->set_omission_penalty(FiniteFloat(in));
  if (on(13)) tap->set_insertion_penalty(FiniteFloat(in));
  if (on(14)) tap->set_repeated_key_score(FiniteFloat(in));
  if (on(15)) tap->set_key_score_floor(FiniteFloat(in));
  if (on(16)) tap->set_min_key_score(FiniteFloat(in));
  if (on(17)) tap->set_completion_penalty(FiniteFloat(in));
  if (on(18)) tap->set_allow_multiple_words(in->ConsumeBool());
  if (on(19)) tap->set_new_word_penalty(FiniteFloat(in));
  auto* gesture = p.mutable_gesture_spatial_params();
  if (on(20)) gesture->set_key_sigma(AnyFloat(in, 0.0f, 3.0f));
  if (on(21)) gesture->set_direction_sigma(AnyFloat(in, 0.0f, 3.0f));
  if (on(22)) gesture->set_pause_penalty(FiniteFloat(in));
  if (on(23)) gesture->set_corner_penalty(FiniteFloat(in));
  if (on(24)) gesture->set_rescale_threshold(FiniteFloat(in));
  if (on(25)) gesture->set_rescale_penalty(FiniteFloat(in));
  if (on(26)) gesture->set_corner_angle_threshold(FiniteFloat(in));
  // Scaled to a range of -3000 to 3000, to be of the same order as the gaps between point times.
  if (on(27)) gesture->set_pause_time_threshold(FiniteFloat(in) * 100.0f);
  if (on(28)) gesture->set_min_key_score(FiniteFloat(in));
  if (on(29)) gesture->set_completion_penalty(FiniteFloat(in));
  if (on(30)) gesture->set_first_key_weight(FiniteFloat(in));
  if (on(31)) gesture->set_allow_multiple_words(in->ConsumeBool());
  return p;
}

std::string Context(FuzzedDataProvider* in) {
  // The list has the empty context, known words, runs of spaces and trailing spaces, accented
  // words, and two bytes that are not valid UTF-8.
  static constexpr const char* kContexts[] = {"",      "the", "New",      "the quick",
                                              "you  ", " ",   "\xFF\xFE", "caf\xC3\xA9 b\xC3\xA4r"};
  if (in->ConsumeBool()) return in->PickValueInArray(kContexts);
  // At most 24 arbitrary bytes, which need not be text and may hold NULs.
  return in->ConsumeRandomLengthString(24);
}

void AddPoints(FuzzedDataProvider* in, int count, TouchData* data) {
  // Time goes on from the last point already present, so a request that extends an earlier one
  // continues its clock; with no points it starts at 0.
  int32_t time =
      data->touch_points_size() == 0 ? 0 : data->touch_points(data->touch_points_size() - 1).time();
  // The count is only an upper limit: once the input is used up, no more points are added.
  for (int i = 0; i < count && in->remaining_bytes() > 0; ++i) {
    TouchPoint* point = data->add_touch_points();
    point->set_action(static_cast<TouchPoint::Action>(in->ConsumeIntegralInRange(0, 5)));
    point->set_pointer_id(in->ConsumeIntegralInRange(0, 2));
    // Ordinary coordinates reach 200 beyond the top and bottom of the 600 high keyboard, and the
    // special values can make a coordinate infinite or NaN.
    point->set_x(AnyFloat(in, -200.0f, 1200.0f));
    point->set_y(AnyFloat(in, -200.0f, 800.0f));
    // Steps may be negative, so times can run backwards: from 1000, steps of 400 and -50 give 1400
    // and then 1350.
    time += in->ConsumeIntegralInRange(-50, 400);
    point->set_time(time);
    if (in->ConsumeBool()) {
      // Half of the points carry no code point. The others take one from the space up to the
      // accented Latin letters, or any 32-bit value, negative ones included.
      point->set_codepoint(in->ConsumeBool() ? in->ConsumeIntegralInRange(0x20, 0x17F)
                                             : in->ConsumeIntegral<int32_t>());
    }
  }
}

// The three scores are tested one by one, so a bad part is caught whatever the total is. Both
// infinities and NaN abort; an empty list passes.
void CheckResults(const std::vector<DecoderResult>& results) {
  for (const DecoderResult& r : results) {
    if (!std::isfinite(r.spatial_score()) || !std::isfinite(r.lm_score()) ||
        !std::isfinite(r.total_score())) {
      std::abort();
    }
  }
}

void DropRecord(int, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set before the shared models are built, so that records logged during their construction are
  // dropped too.
  android_log::SetSink(&DropRecord);
  const Models& m = TheModels();
  FuzzedDataProvider in(data, size);

  // A learning model of a few of the words, made afresh for every input:
  // its scoring may write into its stores.
  DynamicLm dynamic(3, -10.0f, 13000.0f);
  for (const char* word : {"the", "quick", "caf\xC3\xA9", "zoo", "York"}) {
    dynamic.AddOrIncrementTerm(word, "", 2, 1);
  }
  // The one entry with a context, so this model has a word pair as well as single words.
  dynamic.AddOrIncrementTerm("quick", "the", 3, 2);
  InterpolatedLm with_dynamic({{m.louds.get(), 1.0f}, {&dynamic, 0.2f}});

  // Plain pointers to the shared models or to the locals above. The decoder and session are
  // declared later and so destroyed first, while what they point to still exists.
  std::vector<const LexiconInterface*> lexicons;
  // Chosen independently of the model below, so a lexicon may run with a model that was not built
  // from it, or with none.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      lexicons = {m.louds->lexicon()};
      break;
    case 1:
      lexicons = {&m.codepoints};
      break;
    case 2:
      lexicons = {m.louds->lexicon(), &m.codepoints};
      break;
    default:
      lexicons = {m.louds->lexicon(), dynamic.dynamic_lexicon()};
      break;
  }
  std::vector<LanguageModelInterface*> lms;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      lms.push_back(m.louds.get());
      break;
    case 1:
      lms.push_back(m.mixture.get());
      break;
    case 2:
      // The list takes non-const pointers, and this model is a direct member of a const object.
      // The others sit behind a unique_ptr, whose get() gives a non-const pointer even then.
      lms.push_back(const_cast<FakeLanguageModel*>(&m.fake));
      break;
    case 3:
      lms.push_back(&with_dynamic);
      break;
    default:
      break;  // no model: the lexicons' own probabilities
  }
  const DecoderParams params = Params(&in);
  const std::unique_ptr<DecoderInterface> decoder =
      DecoderFactory().CreateDecoder(params, lexicons, lms);
  const std::unique_ptr<DecoderSessionInterface> session(decoder->CreateSession(m.layout));
  if (session == nullptr) std::abort();  // the layout has keys

  // Declared outside the loop, as a later request may append to the points of the one before.
  TouchData touch;
  for (int request = 0; request < 6 && in.remaining_bytes() > 0; ++request) {
    const std::string context = Context(&in);
    // An extending request keeps the gesture flag along with the points. On the first request
    // there is nothing to extend, so the points are added to empty touch data with the default
    // flag.
    const bool extend = in.ConsumeBool();
    if (!extend) {
      touch.Clear();
      touch.set_is_gesture(in.ConsumeBool());
    }
    // A fresh request has up to 40 points and an extension adds up to 12, so touch data never
    // exceeds 40 + 5 * 12 = 100 points. Zero is possible, and then a fresh request is decoded with
    // no touch at all.
    AddPoints(&in, in.ConsumeIntegralInRange(0, extend ? 12 : 40), &touch);
    // The session is kept across requests and gets the full touch data each time, so an extended
    // request repeats the earlier points as its beginning.
    session->SetTouchData(touch, context, "");
    std::vector<DecoderResult> results;
    DecoderDebug debug;
    DecodeDebugRequest debug_request;
    debug_request.debug = &debug;
    // Half of the calls pass a debug request, so decoding is tried both with and without it.
    session->Decode(&results, in.ConsumeBool() ? &debug_request : nullptr);
    CheckResults(results);
  }
  return 0;
}
