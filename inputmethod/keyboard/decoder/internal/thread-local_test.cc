#include "inputmethod/keyboard/decoder/internal/thread-local.h"

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

TEST(ThreadLocalTest, InitialValueReachesOnlyTheConstructingThread) {
  ThreadLocal<std::string> store("initial");
  std::string* mine = store.GetOrCreate();
  EXPECT_EQ(*mine, "initial");
  EXPECT_EQ(store.GetOrCreate(), mine);

  std::string seen_by_other = "unset";
  std::thread([&] {
    std::string* other = store.GetOrCreate();
    seen_by_other = *other;
    *other = "other's";
  }).join();
  EXPECT_EQ(seen_by_other, "");
  EXPECT_EQ(*mine, "initial");
}

// Every thread stays alive until all have their entries, so 300 distinct ids
// are present at once and the map has grown past its initial room; the
// pointers handed out before the growth must still hold their own values.
TEST(ThreadLocalTest, PointersStayValidWhileManyLiveThreadsAddEntries) {
  constexpr int kThreads = 300;
  ThreadLocal<std::vector<int>> store(std::vector<int>{-1});
  std::vector<int>* main_value = store.GetOrCreate();

  pthread_barrier_t all_inserted;
  ASSERT_EQ(pthread_barrier_init(&all_inserted, nullptr, kThreads), 0);
  std::vector<char> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int>* value = store.GetOrCreate();
      const bool started_empty = value->empty();
      value->assign(3, t);
      pthread_barrier_wait(&all_inserted);
      ok[t] = started_empty && store.GetOrCreate() == value &&
              *value == std::vector<int>(3, t);
    });
  }
  for (auto& thread : threads) thread.join();
  pthread_barrier_destroy(&all_inserted);

  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
  EXPECT_EQ(store.GetOrCreate(), main_value);
  EXPECT_EQ(*main_value, std::vector<int>{-1});
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
