/*
 * Runs the mutex and condition variable wrappers across real threads, joining them before the
 * results are read, and checks in a death test that misuse aborts.
 */
#include "mobile/base/mutex.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/log_capture.h"

namespace {

TEST(MutexTest, GuardsACounterAcrossThreads) {
  PthreadMutex mu;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // Locked anew for each increment, so the four threads interleave; without it increments
        // would be lost and the sum could fall short of 4 * 20000.
        MutexLock lock(&mu);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(MutexTest, TryLockFailsQuietlyWhileAnotherThreadHolds) {
  testing_support::LogCapture capture;
  PthreadMutex mu;
  ASSERT_TRUE(mu.TryLock());
  bool other_got_it = true;
  // The attempt comes from a second thread, and the join makes its write to other_got_it visible
  // before the check.
  std::thread([&] { other_got_it = mu.TryLock(); }).join();
  EXPECT_FALSE(other_got_it);
  mu.Unlock();
  std::thread([&] {
    other_got_it = mu.TryLock();
    if (other_got_it) mu.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
  EXPECT_TRUE(capture.records().empty());
}

TEST(MutexTest, SignalAllWakesEveryWaiter) {
  PthreadMutex mu;
  PthreadCondVar cv;
  bool go = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t) {
    waiters.emplace_back([&] {
      mu.Lock();
      while (!go) cv.Wait(&mu);
      ++woken;
      mu.Unlock();
    });
  }
  mu.Lock();
  // Set while the mutex is held, so no waiter can test go, find it false and then miss the
  // broadcast before it starts to wait.
  go = true;
  cv.SignalAll();
  mu.Unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
}

TEST(MutexDeathTest, DestroyingAHeldMutexIsFatal) {
  // glibc refuses to destroy a held mutex with EBUSY.
  EXPECT_DEATH(
      {
        auto* mu = new PthreadMutex();
        mu->Lock();
        delete mu;
      },
      "Check failed: pthread_mutex_destroy\\(&mutex_\\) == kNoError \n");
}

}  // namespace
