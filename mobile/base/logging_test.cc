/*
 * Checks record text, priorities and the CHECK macros. Tests that survive read the records back
 * from a LogCapture, while those that abort run in a death-test child process and match what it
 * wrote to stderr.
 */
#include "mobile/base/logging.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_capture.h"

namespace {

using testing_support::LogCapture;

TEST(LoggingTest, SeveritiesMapToAndroidPriorities) {
  struct Case {
    int severity;
    int priority;
  } cases[] = {
      {native_log::INFO, 4}, {native_log::WARNING, 5}, {native_log::ERROR, 6},
      {native_log::FATAL, 7}, {4, 7},  // above FATAL takes the first entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(native_log::AndroidPriority(c.severity), c.priority) << c.severity;
  }
}

TEST(LoggingTest, RecordIsPrefixMessageAndNewlineInOneWrite) {
  LogCapture capture;
  // Taken one line above the first LOG, so line, line + 1 and line + 2 are the lines of the three
  // records.
  const int line = __LINE__ + 1;
  LOG(WARNING) << "value " << 42 << " and " << 1.5f;
  // Nothing is streamed, yet the record is still written: the prefix with its trailing space, then
  // the newline.
  LOG(ERROR);
  LOG(INFO) << "info";
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].priority, 5);
  EXPECT_EQ(records[0].tag, "native");
  EXPECT_EQ(records[0].text, "logging_test.cc:" + std::to_string(line) + " value 42 and 1.5\n");
  EXPECT_EQ(records[1].priority, 6);
  EXPECT_EQ(records[1].text, "logging_test.cc:" + std::to_string(line + 1) + " \n");
  EXPECT_EQ(records[2].priority, 4);
}

TEST(LoggingTest, BaseNameIsAfterLastSlash) {
  LogCapture capture;
  // Built directly rather than through LOG, so that the test chooses the path. The unnamed object
  // is destroyed, and its record written, at the end of the statement.
  NativeLogMessage("a/b/c.cc", 7, "native", native_log::INFO).stream() << "x";
  NativeLogMessage("plain.cc", 8, "native", native_log::INFO).stream() << "y";
  const auto texts = capture.TextsAt(4);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "c.cc:7 x\n");
  EXPECT_EQ(texts[1], "plain.cc:8 y\n");
}

TEST(LoggingTest, CaptureListTakesTheRecordInsteadOfTheLog) {
  LogCapture capture;
  std::vector<std::string> list;
  NativeLogMessage("dir/f.cc", 3, "native", native_log::ERROR, &list).stream() << "kept";
  EXPECT_THAT(list, testing::ElementsAre("f.cc:3 kept\n"));
  EXPECT_TRUE(capture.records().empty());
}

TEST(LoggingTest, HoldingCheckEvaluatesNothingElse) {
  LogCapture capture;
  int evaluated = 0;
  auto side_effect = [&] { return ++evaluated; };
  // The streamed operand binds into the failing arm of the conditional that CHECK expands to, so a
  // condition that holds leaves side_effect uncalled.
  CHECK(1 + 1 == 2) << side_effect();
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.records().empty());
}

TEST(LoggingTest, CheckNotNullPassesValueThrough) {
  LogCapture capture;
  int x = 5;
  int* p = &x;
  // The macro hands its argument back, so it can wrap an initializer or an argument without a
  // separate test.
  EXPECT_EQ(CHECK_NOTNULL(p), &x);
  EXPECT_TRUE(capture.records().empty());
}

using LoggingDeathTest = ::testing::Test;

TEST(LoggingDeathTest, FailedCheckWritesTwoFatalRecordsAndAborts) {
  // The CHECK stands four lines below this one; adding or removing a line between them breaks the
  // match.
  const int line = __LINE__ + 4;
  EXPECT_DEATH(
      {
        int zero = 0;
        CHECK(zero == 1) << "more";
      },
      "F/native: logging_test.cc:" + std::to_string(line) +
          " Check failed: zero == 1 more\nF/native: terminating.\n");
}

TEST(LoggingDeathTest, NullCheckNamesExpressionAtTheHeaderLine) {
  // The line is matched as a pattern because the record carries the position of CheckNotNull in
  // the header, not of this call.
  EXPECT_DEATH(
      {
        int* decoder = nullptr;
        CHECK_NOTNULL(decoder);
      },
      "F/native: logging.h:[0-9]+ 'decoder' Must be non NULL\nF/native: terminating.\n");
}

TEST(LoggingDeathTest, FatalLogAborts) {
  EXPECT_DEATH(LOG(FATAL) << "bye", "F/native: logging_test.cc:[0-9]+ bye\n");
}

}  // namespace
