#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/testing/virtual-slot.h"

namespace keyboard {
namespace decoder {
namespace {

#if MQ_HAS_VIRTUAL_SLOT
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
