// Log records to the Android log under the tag "native", and CHECK.
//
//   LOG(ERROR) << "Failed to open " << path;
//   CHECK(index < size) << "more text";
//   Foo* foo = CHECK_NOTNULL(maybe_foo);
#ifndef MOBILE_BASE_LOGGING_H_
#define MOBILE_BASE_LOGGING_H_

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace native_log {

// Severity numbers as call sites pass them.
enum Severity { INFO = 0, WARNING = 1, ERROR = 2, FATAL = 3 };

// The tag of every record.
inline constexpr char kTag[] = "native";

// Android log priority of a severity.
int AndroidPriority(int severity);

}  // namespace native_log

// One log record, written out in one call when it is destroyed. A FATAL
// record aborts the process after it is written.
class NativeLogMessage {
 public:
  NativeLogMessage(const char* file, int line, const char* tag, int severity);
  // With a capture list the record is appended there instead of logged.
  NativeLogMessage(const char* file, int line, const char* tag, int severity,
                   std::vector<std::string>* capture_list);
  ~NativeLogMessage();

  NativeLogMessage(const NativeLogMessage&) = delete;
  NativeLogMessage& operator=(const NativeLogMessage&) = delete;

  std::ostream& stream() { return text_; }

 private:
  void Init();

  const char* file_;
  const char* base_name_;
  int line_;
  const char* tag_;
  std::ostringstream text_;
  int severity_;
  std::vector<std::string>* capture_list_;
};

namespace native_log {

// Lets a streamed record stand where a void expression is required.
struct Voidify {
  void operator&(std::ostream&) {}
};

// Reported from this header's own file and line, as the system always has.
[[noreturn]] void NullCheckFailed(const char* file, int line, const char* message);

}  // namespace native_log

template <typename T>
T CheckNotNull(const char* message, T&& value) {
  if (value == nullptr) native_log::NullCheckFailed(__FILE__, __LINE__, message);
  return std::forward<T>(value);
}

#define LOG(severity)                                                 \
  NativeLogMessage(__FILE__, __LINE__, ::native_log::kTag,            \
                   ::native_log::severity)                            \
      .stream()

// A holding check costs one test and builds no record.
#define CHECK(condition)                                              \
  __builtin_expect(static_cast<bool>(condition), 1)                   \
      ? (void)0                                                       \
      : ::native_log::Voidify() &                                     \
            LOG(FATAL) << "Check failed: " #condition " "

// The same, reported at a fixed line instead of the call's own: for records
// whose file and line log readers already key on.
#define LOG_AT_LINE(severity, line)                                   \
  NativeLogMessage(__FILE__, (line), ::native_log::kTag,              \
                   ::native_log::severity)                            \
      .stream()
#define CHECK_AT_LINE(line, condition)                                \
  __builtin_expect(static_cast<bool>(condition), 1)                   \
      ? (void)0                                                       \
      : ::native_log::Voidify() &                                     \
            LOG_AT_LINE(FATAL, line) << "Check failed: " #condition " "

#define CHECK_NOTNULL(value) CheckNotNull("'" #value "' Must be non NULL", (value))

#endif  // MOBILE_BASE_LOGGING_H_
