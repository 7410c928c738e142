/*
 * Builds a log record in a string stream and writes it whole when the message object is destroyed,
 * which for a temporary is the end of its statement. Both constructors start the text with the
 * file's base name and line. The destructor then sends it to the capture list or the Android log,
 * and a FATAL record aborts in either case.
 */
#include "mobile/base/logging.h"

#include <android/log.h>

#include <cstdlib>
#include <cstring>

namespace native_log {

int AndroidPriority(int severity) {
  // fatal, error, warn, info, debug, verbose, indexed by 3 - severity.
  static const int kPriorities[] = {7, 6, 5, 4, 3, 2};
  // INFO (0) gives index 3 and priority 4. Severity 4 gives -1, which is clamped to 0 and so to
  // priority 7; -2 and below end at priority 2.
  int index = FATAL - severity;
  if (index < 0) index = 0;
  if (index > 5) index = 5;
  return kPriorities[index];
}

void NullCheckFailed(const char* file, int line, const char* message) {
  // The temporary dies at the semicolon, and its destructor writes the record and aborts.
  NativeLogMessage(file, line, kTag, FATAL).stream() << message;
  std::abort();  // not reached: the FATAL record aborts
}

}  // namespace native_log

NativeLogMessage::NativeLogMessage(const char* file, int line, const char* tag,
                                   int severity)
    : file_(file), line_(line), tag_(tag), severity_(severity), capture_list_(nullptr) {
  Init();
}

NativeLogMessage::NativeLogMessage(const char* file, int line, const char* tag,
                                   int severity,
                                   std::vector<std::string>* capture_list)
    : file_(file), line_(line), tag_(tag), severity_(severity),
      capture_list_(capture_list) {
  Init();
}

void NativeLogMessage::Init() {
  const char* slash = std::strrchr(file_, '/');
  base_name_ = slash != nullptr ? slash + 1 : file_;
  text_ << base_name_ << ":" << line_ << " ";
}

NativeLogMessage::~NativeLogMessage() {
  text_ << "\n";
  const bool fatal = severity_ == native_log::FATAL;
  if (capture_list_ != nullptr) {
    capture_list_->push_back(text_.str());
  } else {
    const std::string text = text_.str();
    __android_log_write(native_log::AndroidPriority(severity_), tag_, text.c_str());
    if (fatal) __android_log_write(ANDROID_LOG_FATAL, tag_, "terminating.\n");
  }
  if (fatal) std::abort();
}
