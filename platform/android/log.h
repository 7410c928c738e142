// Stand-in for the Android log library on hosts that lack it. The include
// path puts platform/ first, so engine code includes <android/log.h> and gets
// the real header on Android and this one elsewhere.
#ifndef PLATFORM_ANDROID_LOG_H_
#define PLATFORM_ANDROID_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT = 1,
  ANDROID_LOG_VERBOSE = 2,
  ANDROID_LOG_DEBUG = 3,
  ANDROID_LOG_INFO = 4,
  ANDROID_LOG_WARN = 5,
  ANDROID_LOG_ERROR = 6,
  ANDROID_LOG_FATAL = 7,
  ANDROID_LOG_SILENT = 8,
} android_LogPriority;

// Writes one record; returns the number of bytes written, or a negative value.
int __android_log_write(int prio, const char* tag, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_ANDROID_LOG_H_
