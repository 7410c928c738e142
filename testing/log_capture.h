// Collects the records written to the Android log while it is alive.
#ifndef TESTING_LOG_CAPTURE_H_
#define TESTING_LOG_CAPTURE_H_

#include <string>
#include <vector>

namespace testing_support {

struct LogRecord {
  int priority;
  std::string tag;
  std::string text;
};

// Only one capture may be alive at a time; records from every thread count.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Records of the given Android priority (6 = ERROR, 5 = WARNING, 4 = INFO).
  std::vector<std::string> TextsAt(int priority) const;
  void Clear();
};

}  // namespace testing_support

#endif  // TESTING_LOG_CAPTURE_H_
