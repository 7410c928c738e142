/*
 * Pins the mapping between the four reserved term strings and ids 0 to 3 in both directions. In
 * the lookup by string, id 4 stands for a term that is not reserved; in the lookup by id, 4 and
 * above give an empty string and an error line.
 */
#include "inputmethod/keyboard/lm/base/constants.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace lm {
namespace {

TEST(ReservedTermsTest, IdsAreExactByteMatches) {
  struct Case {
    std::string term;
    uint32_t id;
  };
  // The near misses differ by case, a missing or extra byte, or a leading space. The last row
  // needs its explicit length, because a plain literal would stop at the NUL.
  const Case cases[] = {
      {"<S>", 0},     {"</S>", 1},       {"<UNK>", 2},   {"<NONE>", 3},
      {"", 4},        {"<S", 4},         {"<S>x", 4},    {"</s>", 4},
      {" <S>", 4},    {"<unk>", 4},      {"<NONE", 4},   {"hello", 4},
      {std::string("<S>\0", 4), 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReservedTermId(c.term), c.id) << c.term;
    EXPECT_EQ(IsReservedTerm(c.term), c.id < kFirstUnreservedId) << c.term;
  }
}

TEST(ReservedTermsTest, StringsOfReservedIdsAndErrorsForOthers) {
  testing_support::LogCapture capture;
  EXPECT_EQ(GetReservedTermString(0), "<S>");
  EXPECT_EQ(GetReservedTermString(3), "<NONE>");
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(GetReservedTermString(4), "");
  EXPECT_EQ(GetReservedTermString(4294967295u), "");
  EXPECT_THAT(capture.TextsAt(6),
              testing::ElementsAre(testing::EndsWith("Not a reserved termid: 4\n"),
                                   testing::EndsWith("Not a reserved termid: 4294967295\n")));
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
