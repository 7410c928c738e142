#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Under the Itanium ABI on x86-64 a pointer to a virtual member holds one
// plus the byte offset of its vtable slot.
template <typename Pmf>
std::ptrdiff_t SlotOf(Pmf pmf) {
  struct {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
  } repr;
  static_assert(sizeof(repr) == sizeof(pmf), "unexpected member pointer layout");
  std::memcpy(&repr, &pmf, sizeof(repr));
  return (repr.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Slots 0 and 1 are the two forms of the virtual destructor.
TEST(InterfaceLayoutTest, OperationsKeepTheirVirtualSlots) {
  EXPECT_EQ(SlotOf(&LexiconInterface::Root), 2);
  EXPECT_EQ(SlotOf(&LexiconInterface::GetTermString), 3);
  EXPECT_EQ(SlotOf(&LexiconInterface::GetChildren), 4);
  EXPECT_EQ(SlotOf(&LexiconInterface::GetTermLogProb), 5);
  EXPECT_EQ(SlotOf(&LexiconInterface::GetPrefixLogProb), 6);
  EXPECT_EQ(SlotOf(&LexiconInterface::IsTerminal), 7);
  EXPECT_EQ(SlotOf(&LexiconInterface::HasPrefixLogProbs), 8);
  EXPECT_EQ(SlotOf(&LexiconInterface::HasCodepointLabels), 9);

  EXPECT_EQ(SlotOf(&LanguageModelInterface::NewScorerOrNull), 2);
  EXPECT_EQ(SlotOf(&LanguageModelInterface::CanPredict), 3);
  EXPECT_EQ(SlotOf(&LanguageModelInterface::IsInVocabulary), 4);

  EXPECT_EQ(SlotOf(&LanguageModelScorerInterface::AuxiliaryLogProb), 2);
  EXPECT_EQ(SlotOf(&LanguageModelScorerInterface::Score), 3);
  EXPECT_EQ(SlotOf(&LanguageModelScorerInterface::Predict), 4);

  EXPECT_EQ(SlotOf(&DecoderFactoryInterface::CreateDecoder), 2);
  EXPECT_EQ(SlotOf(&DecoderInterface::CreateSession), 2);
  EXPECT_EQ(SlotOf(&DecoderSessionInterface::Decode), 2);
  EXPECT_EQ(SlotOf(&DecoderSessionInterface::SetTouchData), 3);
}
#endif

class ScorerWithoutPredictions : public LanguageModelScorerInterface {
 public:
  float AuxiliaryLogProb(int32_t) override { return 0.0f; }
  float Score(const std::vector<StringPiece>&) override { return 0.0f; }
};

TEST(LanguageModelScorerInterfaceTest, DefaultPredictLeavesTheListAlone) {
  ScorerWithoutPredictions scorer;
  std::vector<std::pair<std::string, float>> predictions = {{"kept", -1.0f}};
  scorer.Predict({StringPiece("the")}, 10, &predictions);
  ASSERT_EQ(predictions.size(), 1u);
  EXPECT_EQ(predictions[0].first, "kept");
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
