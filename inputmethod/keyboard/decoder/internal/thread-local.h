// One value of T per calling thread, found by the thread's id, so that
// read-only structures can reuse a scratch buffer from call to call while
// locking only the look-up.
//
// Process-wide stores are created at library load and never destroyed:
// application threads may still be decoding while static destructors run.
//
//   ThreadLocal<std::vector<int>>* const kScratch =
//       new ThreadLocal<std::vector<int>>(std::vector<int>());
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_THREAD_LOCAL_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_THREAD_LOCAL_H_

#include <pthread.h>

#include <cstddef>
#include <unordered_map>

#include "mobile/base/mutex.h"

namespace keyboard {
namespace decoder {

template <typename T>
class ThreadLocal {
 public:
  // The initial value becomes the constructing thread's entry; every other
  // thread starts from a default-constructed T.
  explicit ThreadLocal(const T& initial_value) : entries_(kInitialBuckets) {
    MutexLock lock(&entries_mutex_);
    entries_.emplace(pthread_self(), initial_value);
  }

  ~ThreadLocal() {
    {
      MutexLock lock(&entries_mutex_);
      entries_.erase(pthread_self());
    }
    // The remaining entries go with the map, before the mutex.
  }

  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  // The calling thread's value. It never moves while the store exists (map
  // nodes stay put when the map grows) and only its own thread touches it.
  T* GetOrCreate() {
    MutexLock lock(&entries_mutex_);
    return &entries_.try_emplace(pthread_self()).first->second;
  }

 private:
  // Room for 100 threads up front, so that the map rarely grows.
  static constexpr std::size_t kInitialBuckets = 100;

  // The id is its own hash.
  struct ThreadIdHash {
    std::size_t operator()(pthread_t id) const {
      return static_cast<std::size_t>(id);
    }
  };

  PthreadMutex entries_mutex_;
  std::unordered_map<pthread_t, T, ThreadIdHash> entries_;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_THREAD_LOCAL_H_
