/*
 * Checks what a decoder does at construction and what it hands out afterwards. The tests build
 * decoders from fake lexicons and models, then read back the clamped parameters, the lists, new
 * sessions and root tokens. Log output is captured around the calls that should warn or refuse, so
 * a LogCapture has to exist before the call it watches. The fatal lookup is run as a death test,
 * since it ends the process.
 */
#include "inputmethod/keyboard/decoder/internal/decoder.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/internal/testing/virtual-slot.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

#if MQ_HAVE_VIRTUAL_SLOT
// Pins the order in which virtual functions are declared. In the Itanium C++ ABI a virtual
// destructor takes two vtable entries, so slot 2 is the first operation after a destructor
// declared first. Inserting or reordering virtual functions ahead of these would shift the
// numbers.
TEST(DecoderLayoutTest, OperationsKeepTheirVirtualSlots) {
  EXPECT_EQ(VirtualSlotOf(&Decoder::CreateSession), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderFactory::CreateDecoder), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderSession::Decode), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderSession::SetTouchData), 3);
}
#endif

KeyboardLayout Qwerty() {
  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  return layout;
}

// Tries one below the limit, the limit itself and one above it, so an off-by-one in the size
// comparison shows up on either side.
TEST(DecoderTest, LexiconListIsCutToTheFirst127) {
  // The fakes live in one vector that is not resized later, because the decoder keeps plain
  // pointers to its elements.
  std::vector<FakeLexicon> store(128, FakeLexicon(FakeLexicon::Labels::kCodepoints));
  struct Case {
    size_t count;
    size_t kept;
    bool warned;
  };
  for (const Case& c : {Case{126, 126, false}, Case{127, 127, false}, Case{128, 127, true}}) {
    std::vector<const LexiconInterface*> lexicons;
    for (size_t i = 0; i < c.count; ++i) lexicons.push_back(&store[i]);
    // Created before the decoder because the warning is logged inside the constructor.
    testing_support::LogCapture log;
    const Decoder decoder(DecoderParams(), lexicons, {});
    EXPECT_EQ(decoder.lexicons().size(), c.kept) << c.count;
    // Comparing the last pointer shows that the tail was dropped and not the front: with 128
    // given, the last one kept is element 126.
    EXPECT_EQ(decoder.lexicons().back(), lexicons[c.kept - 1]);
    if (c.warned) {
      // The 29 is the constant passed to LOG_AT_LINE, so the text stays the same when code in
      // decoder.cc moves.
      EXPECT_THAT(log.TextsAt(5), ElementsAre("decoder.cc:29 Too many lexicons. Reducing to 127.\n"));
    } else {
      EXPECT_THAT(log.TextsAt(5), IsEmpty());
    }
  }
}

TEST(DecoderTest, FactoryKeepsParametersAndLists) {
  FakeLexicon lexicon(FakeLexicon::Labels::kCodepoints);
  FakeLanguageModel model;
  DecoderParams params;
  // 7 is above the beam floor, so clamping must leave it alone.
  params.set_beam_size(7);
  const std::unique_ptr<DecoderInterface> made =
      DecoderFactory().CreateDecoder(params, {&lexicon}, {&model});
  // The factory returns the interface; the accessors checked below belong to the concrete class.
  const Decoder* decoder = dynamic_cast<const Decoder*>(made.get());
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->params().beam_size(), 7);
  EXPECT_THAT(decoder->lexicons(), ElementsAre(&lexicon));
  EXPECT_THAT(decoder->language_models(), ElementsAre(&model));
  EXPECT_EQ(decoder->GetLexiconIndex(&lexicon), 0);
}

// An empty layout has no keys, so Keyboard::Create refuses it with one ERROR record and the
// session is null. With a real layout the pool has the default 1000 tokens, and they are all still
// free because nothing has been decoded.
TEST(DecoderTest, SessionsNeedAKeyboard) {
  const Decoder decoder(DecoderParams(), {}, {});
  testing_support::LogCapture log;
  EXPECT_EQ(decoder.CreateSession(KeyboardLayout()), nullptr);
  EXPECT_EQ(log.TextsAt(6).size(), 1u);
  // The session is returned as a raw pointer owned by the caller, hence the unique_ptr.
  std::unique_ptr<DecoderSessionInterface> session(decoder.CreateSession(Qwerty()));
  ASSERT_NE(session, nullptr);
  const DecoderSession& s = static_cast<const DecoderSession&>(*session);
  EXPECT_EQ(s.token_pool().size(), 1000u);
  EXPECT_EQ(s.token_pool().free_count(), 1000u);
}

// Lexicons are matched by address, so a second fake built the same way still counts as unknown.
TEST(DecoderTest, UnknownLexiconIsFatal) {
  FakeLexicon listed(FakeLexicon::Labels::kCodepoints);
  FakeLexicon other(FakeLexicon::Labels::kCodepoints);
  const Decoder decoder(DecoderParams(), {&listed}, {});
  EXPECT_DEATH(decoder.GetLexiconIndex(&other),
               "decoder.cc:100 Check failed: false Lexicon not found.");
}

TEST(DecoderTest, RootTokenSpansEveryLexicon) {
  FakeLexicon a(FakeLexicon::Labels::kCodepoints);
  FakeLexicon b(FakeLexicon::Labels::kUtf8Bytes, true);
  DecoderParams params;
  params.set_prefix_lookahead_weight(0.5f);
  const Decoder decoder(params, {&a, &b}, {});
  Token token;
  // Leftover values that differ from those of a fresh token, so the checks on key_ and
  // committed_at_key_ fail if the reset is lost.
  token.key_ = 3;
  token.committed_at_key_ = -9.0f;
  decoder.InitRootToken(&token);
  ASSERT_EQ(token.nodes_.size(), 2u);
  EXPECT_EQ(token.nodes_[0].lexicon(), &a);
  EXPECT_EQ(token.nodes_[1].lexicon(), &b);
  EXPECT_EQ(token.key_, -1);
  EXPECT_EQ(token.history_id_, -1);
  EXPECT_EQ(token.committed_row_, -1);
  EXPECT_EQ(token.committed_at_key_, 0.0f);
  EXPECT_EQ(token.lookahead_logp_, 0.0f);  // roots carry prefix value 0

  const Decoder empty(params, {}, {});
  // The same token is reused, so its two old nodes have to go. With no lexicons the best prefix
  // value stays at minus infinity, and half of that is still minus infinity.
  empty.InitRootToken(&token);
  EXPECT_TRUE(token.nodes_.empty());
  EXPECT_EQ(token.lookahead_logp_, -kInf);
}

// Parameters from model files and the service never crash the search.
TEST(DecoderTest, ParametersThatWouldBreakTheSearchAreClamped) {
  // Each row changes one field and checks that field after clamping. Lambdas without captures
  // convert to the plain function pointers used here.
  struct Case {
    const char* what;
    void (*set)(DecoderParams*);
    bool (*check)(const DecoderParams&);
  };
  const Case cases[] = {
      {"pool 0", [](DecoderParams* p) { p->set_token_pool_size(0); },
       [](const DecoderParams& p) { return p.token_pool_size() == kMinTokenPoolSize; }},
      {"pool 1", [](DecoderParams* p) { p->set_token_pool_size(1); },
       [](const DecoderParams& p) { return p.token_pool_size() == kMinTokenPoolSize; }},
      {"pool huge", [](DecoderParams* p) { p->set_token_pool_size(2000000000); },
       [](const DecoderParams& p) { return p.token_pool_size() == kMaxTokenPoolSize; }},
      {"beam 0", [](DecoderParams* p) { p->set_beam_size(0); },
       [](const DecoderParams& p) { return p.beam_size() == 1; }},
      {"beam -3", [](DecoderParams* p) { p->set_beam_size(-3); },
       [](const DecoderParams& p) { return p.beam_size() == 1; }},
      {"prefixes -1", [](DecoderParams* p) { p->set_max_completion_prefixes(-1); },
       [](const DecoderParams& p) { return p.max_completion_prefixes() == 0; }},
      {"next words -1", [](DecoderParams* p) { p->set_max_next_word_tokens(-1); },
       [](const DecoderParams& p) { return p.max_next_word_tokens() == 0; }},
      {"next words 0 stays", [](DecoderParams* p) { p->set_max_next_word_tokens(0); },
       [](const DecoderParams& p) { return p.max_next_word_tokens() == 0; }},
      {"step NaN", [](DecoderParams* p) { p->set_gesture_resample_step(kNaN); },
       [](const DecoderParams& p) { return p.gesture_resample_step() == kMinGestureResampleStep; }},
      {"step 0", [](DecoderParams* p) { p->set_gesture_resample_step(0.0f); },
       [](const DecoderParams& p) { return p.gesture_resample_step() == kMinGestureResampleStep; }},
      {"step inf", [](DecoderParams* p) { p->set_gesture_resample_step(kInf); },
       [](const DecoderParams& p) { return p.gesture_resample_step() == kMinGestureResampleStep; }},
      {"tap sigma -1", [](DecoderParams* p) { p->mutable_tap_spatial_params()->set_key_sigma(-1.0f); },
       [](const DecoderParams& p) { return p.tap_spatial_params().key_sigma() == kMinSigma; }},
      {"gesture sigma 0",
       [](DecoderParams* p) { p->mutable_gesture_spatial_params()->set_key_sigma(0.0f); },
       [](const DecoderParams& p) { return p.gesture_spatial_params().key_sigma() == kMinSigma; }},
      {"direction sigma NaN",
       [](DecoderParams* p) { p->mutable_gesture_spatial_params()->set_direction_sigma(kNaN); },
       [](const DecoderParams& p) {
         return p.gesture_spatial_params().direction_sigma() == kMinSigma;
       }},
      {"defaults stay", [](DecoderParams*) {},
       [](const DecoderParams& p) {
         // The two has_ checks show that reading the absent spatial sub-messages did not create
         // them.
         return p.token_pool_size() == 1000 && p.beam_size() == 100 &&
                p.gesture_resample_step() == 0.25f && !p.has_tap_spatial_params() &&
                !p.has_gesture_spatial_params();
       }},
  };
  for (const Case& c : cases) {
    DecoderParams params;
    c.set(&params);
    // Goes through the constructor instead of calling ClampDecoderParams directly, which also
    // proves that the decoder stores the clamped copy.
    const Decoder decoder(params, {}, {});
    EXPECT_TRUE(c.check(decoder.params())) << c.what;
  }
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
