/*
 * Wraps the pthread mutex and condition variable calls so that a failing one logs its own text and
 * aborts the process. TryLock is the exception and reports failure to its caller.
 */
#include "mobile/base/mutex.h"

#include "mobile/base/logging.h"

namespace {
constexpr int kNoError = 0;
}  // namespace

// __null is spelled out so that check texts read as the system has always
// logged them.
PthreadMutex::PthreadMutex() {
  CHECK(pthread_mutex_init(&mutex_, __null) == kNoError);
}

PthreadMutex::~PthreadMutex() {
  CHECK(pthread_mutex_destroy(&mutex_) == kNoError);
}

void PthreadMutex::Lock() { CHECK(pthread_mutex_lock(&mutex_) == kNoError); }

void PthreadMutex::Unlock() { CHECK(pthread_mutex_unlock(&mutex_) == kNoError); }

// A lock held elsewhere gives EBUSY, an ordinary answer here, so it becomes false without a
// record.
bool PthreadMutex::TryLock() { return pthread_mutex_trylock(&mutex_) == kNoError; }

PthreadCondVar::PthreadCondVar() { CHECK(pthread_cond_init(&cv_, __null) == kNoError); }

PthreadCondVar::~PthreadCondVar() { CHECK(pthread_cond_destroy(&cv_) == 0); }

void PthreadCondVar::Wait(PthreadMutex* mu) {
  // Waiting releases the mutex and takes it again before returning. Wakeups can be spurious, so
  // callers retest their condition in a loop.
  CHECK(pthread_cond_wait(&cv_, &mu->mutex_) == kNoError);
}

void PthreadCondVar::Signal() { CHECK(pthread_cond_signal(&cv_) == 0); }

void PthreadCondVar::SignalAll() { CHECK(pthread_cond_broadcast(&cv_) == 0); }
