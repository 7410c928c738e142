/*
 * Provides __android_log_write for hosts, passing each record to a replaceable sink that by
 * default writes to stderr.
 */
#include <android/log.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/android/log_sink.h"

namespace android_log {
namespace {

// Atomic, so a test can swap the sink while other threads log.
std::atomic<Sink> g_sink{&StderrSink};

char PriorityLetter(int prio) {
  static const char kLetters[] = "VDIWEF";
  // Priorities 2 to 7 index the six letters; others, such as ANDROID_LOG_SILENT, print as '?'.
  if (prio >= ANDROID_LOG_VERBOSE && prio <= ANDROID_LOG_FATAL) {
    return kLetters[prio - ANDROID_LOG_VERBOSE];
  }
  return '?';
}

}  // namespace

void StderrSink(int prio, const char* tag, const char* text) {
  std::string line;
  line += PriorityLetter(prio);
  line += '/';
  line += tag;
  line += ": ";
  line += text;
  // One write keeps concurrent records whole.
  ssize_t unused = ::write(STDERR_FILENO, line.data(), line.size());
  (void)unused;
}

Sink SetSink(Sink sink) {
  return g_sink.exchange(sink != nullptr ? sink : &StderrSink);
}

}  // namespace android_log

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  android_log::g_sink.load()(prio, tag, text);
  // Counts the message text alone, without the tag or what the sink adds.
  return static_cast<int>(std::strlen(text));
}
