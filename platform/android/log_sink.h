// Test hook of the host log stand-in: where records go instead of stderr.
#ifndef PLATFORM_ANDROID_LOG_SINK_H_
#define PLATFORM_ANDROID_LOG_SINK_H_

namespace android_log {

// Receives every record written through __android_log_write.
using Sink = void (*)(int prio, const char* tag, const char* text);

// The default sink: one write(2) to stderr of "<letter>/<tag>: <text>".
void StderrSink(int prio, const char* tag, const char* text);

// Installs a sink (null restores the default) and returns the previous one.
Sink SetSink(Sink sink);

}  // namespace android_log

#endif  // PLATFORM_ANDROID_LOG_SINK_H_
