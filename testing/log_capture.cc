/*
 * Routes Android log output into one process-wide vector while a capture is alive. The constructor
 * allocates the vector before installing the sink, and the destructor removes the sink before
 * freeing the vector. g_mu guards both the pointer and the contents, because log calls can come
 * from several threads.
 */
#include "testing/log_capture.h"

#include <mutex>

#include "platform/android/log_sink.h"

namespace testing_support {
namespace {

std::mutex g_mu;
std::vector<LogRecord>* g_records = nullptr;

void CaptureSink(int prio, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A call that gets the lock only after the destructor has freed the vector finds null here and
  // drops its record.
  if (g_records != nullptr) g_records->push_back({prio, tag, text});
}

}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_records = new std::vector<LogRecord>();
  }
  android_log::SetSink(&CaptureSink);
}

LogCapture::~LogCapture() {
  android_log::SetSink(nullptr);
  std::lock_guard<std::mutex> lock(g_mu);
  delete g_records;
  g_records = nullptr;
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard<std::mutex> lock(g_mu);
  return *g_records;
}

std::vector<std::string> LogCapture::TextsAt(int priority) const {
  std::vector<std::string> texts;
  // records() returns a copy, so the lock is not held while this loop runs.
  for (const LogRecord& r : records()) {
    if (r.priority == priority) texts.push_back(r.text);
  }
  return texts;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_records->clear();
}

}  // namespace testing_support
