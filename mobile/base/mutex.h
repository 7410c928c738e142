// The one lock of the system: a non-recursive pthread mutex whose failing
// calls are fatal checks.
#ifndef MOBILE_BASE_MUTEX_H_
#define MOBILE_BASE_MUTEX_H_

#include <pthread.h>

#include "mobile/base/export.h"

class PthreadCondVar;

class MQ_EXPORT PthreadMutex {
 public:
  PthreadMutex();
  ~PthreadMutex();
  PthreadMutex(const PthreadMutex&) = delete;
  PthreadMutex& operator=(const PthreadMutex&) = delete;

  void Lock();
  void Unlock();
  // True when the lock was taken.
  bool TryLock();

 private:
  friend class PthreadCondVar;
  pthread_mutex_t mutex_;
};

class MQ_EXPORT PthreadCondVar {
 public:
  PthreadCondVar();
  ~PthreadCondVar();
  PthreadCondVar(const PthreadCondVar&) = delete;
  PthreadCondVar& operator=(const PthreadCondVar&) = delete;

  // The caller holds mu; it is held again on return.
  void Wait(PthreadMutex* mu);
  void Signal();
  void SignalAll();

 private:
  pthread_cond_t cv_;
};

// Holds a mutex for the lifetime of the scope.
class MutexLock {
 public:
  explicit MutexLock(PthreadMutex* mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  PthreadMutex* const mu_;
};

#endif  // MOBILE_BASE_MUTEX_H_
