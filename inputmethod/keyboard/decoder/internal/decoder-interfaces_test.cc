/*
 * Pins the position of each listed interface operation in its virtual table, and checks that a
 * scorer which does not override Predict leaves the caller's list as it was. The first test is
 * built only where slots can be read.
 */
#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/testing/virtual-slot.h"

namespace keyboard {
namespace decoder {
namespace {

#if MQ_HAVE_VIRTUAL_SLOT
// The numbers follow the order of declaration and start at 2, because a virtual destructor
// declared first takes two entries, 0 and 1, in the Itanium C++ ABI. Adding or moving a virtual
// method ahead of another shifts the later ones and fails here.
TEST(InterfaceLayoutTest, OperationsKeepTheirVirtualSlots) {
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::Root), 2);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::GetTermString), 3);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::GetChildren), 4);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::GetTermLogProb), 5);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::GetPrefixLogProb), 6);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::IsTerminal), 7);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::HasPrefixLogProbs), 8);
  EXPECT_EQ(VirtualSlotOf(&LexiconInterface::HasCodepointLabels), 9);

  EXPECT_EQ(VirtualSlotOf(&LanguageModelInterface::NewScorerOrNull), 2);
  EXPECT_EQ(VirtualSlotOf(&LanguageModelInterface::CanPredict), 3);
  EXPECT_EQ(VirtualSlotOf(&LanguageModelInterface::IsInVocabulary), 4);

  EXPECT_EQ(VirtualSlotOf(&LanguageModelScorerInterface::AuxiliaryLogProb), 2);
  EXPECT_EQ(VirtualSlotOf(&LanguageModelScorerInterface::Score), 3);
  EXPECT_EQ(VirtualSlotOf(&LanguageModelScorerInterface::Predict), 4);

  EXPECT_EQ(VirtualSlotOf(&DecoderFactoryInterface::CreateDecoder), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderInterface::CreateSession), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderSessionInterface::Decode), 2);
  EXPECT_EQ(VirtualSlotOf(&DecoderSessionInterface::SetTouchData), 3);
}
#endif

// Overrides two operations only; that it can be instantiated shows that Predict has a default
// body.
class ScorerWithoutPredictions : public LanguageModelScorerInterface {
 public:
  float AuxiliaryLogProb(int32_t) override { return 0.0f; }
  float Score(const std::vector<StringPiece>&) override { return 0.0f; }
};

TEST(LanguageModelScorerInterfaceTest, DefaultPredictLeavesTheListAlone) {
  ScorerWithoutPredictions scorer;
  // Starts with an entry, so that clearing the list would be noticed as well as adding to it.
  std::vector<std::pair<std::string, float>> predictions = {{"kept", -1.0f}};
  scorer.Predict({StringPiece("the")}, 10, &predictions);
  ASSERT_EQ(predictions.size(), 1u);
  EXPECT_EQ(predictions[0].first, "kept");
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
