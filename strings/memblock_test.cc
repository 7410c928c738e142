/*
 * Tests the block classes against real memory: views and discards, release by each kind of owner,
 * the mapped-byte total, alignment and page locking. Locking depends on the process's allowance,
 * so those tests ask CanLock first and skip, or leave out a part, when it says no. Where
 * locked_length() alone would prove too little, the kernel's count of locked memory is compared
 * before and after. Death tests cover the checks that end the process.
 */
#include "strings/memblock.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "testing/log_capture.h"

namespace {

const uint32_t kPage = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));

#if defined(__SANITIZE_ADDRESS__)
// The __has_feature test below is nested rather than joined with &&, because a compiler without
// that macro could not parse the joined condition.
constexpr bool kLockIsAStub = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLockIsAStub = true;
#else
constexpr bool kLockIsAStub = false;
#endif
#else
constexpr bool kLockIsAStub = false;
#endif

void* MapAnonymous(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Locking needs an allowance; the tests that lock skip without one.
bool CanLock(uint64_t bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
  // The 16 spare pages leave room for storage that starts in mid-page: 3 pages and 100 bytes can
  // touch 5 pages.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes + 16 * kPage) return false;
  void* probe = MapAnonymous(kPage);
  // The limit alone does not prove that locking works, so one page is really locked. Unmapping it
  // also removes the lock.
  const bool ok = probe != nullptr && mlock(probe, kPage) == 0;
  if (probe != nullptr) munmap(probe, kPage);
  return ok;
}

// Kilobytes the process has locked, from the kernel's own count.
long LockedKilobytes() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof(line), status) != nullptr) {
    // Lines that do not match leave kb at -1, which is also the result when no line matches.
    if (sscanf(line, "VmLck: %ld kB", &kb) == 1) break;
  }
  fclose(status);
  return kb;
}

TEST(MemBlockTest, ViewsAndDiscards) {
  MallocedMemBlock block(10);
  ASSERT_NE(block.data(), nullptr);
  memcpy(block.data(), "0123456789", 10);
  EXPECT_EQ(block.ToStringPiece(), "0123456789");
  block.DiscardPrefix(2);
  block.DiscardSuffix(3);
  EXPECT_EQ(block.ToStringPiece(), "23456");
  EXPECT_EQ(block.orig_data() + 2, block.data());
  EXPECT_EQ(block.orig_length(), 10u);
  // Discarding exactly length() bytes is allowed. The view is then empty, at offset 2 + 5 = 7 of
  // the storage.
  block.DiscardPrefix(5);
  EXPECT_EQ(block.length(), 0u);
  EXPECT_EQ(block.data(), block.orig_data() + 7);
  int64_t first, bytes, third;
  block.GetStats(&first, &bytes, &third);
  EXPECT_EQ(first, -1);
  // The storage still counts as 10 bytes although the view is empty.
  EXPECT_EQ(bytes, static_cast<int64_t>(10 + sizeof(MemBlock)));
  EXPECT_EQ(third, 0);
}

// Each death statement runs in a child process, so the block here keeps its 4 bytes for the second
// one.
TEST(MemBlockDeathTest, DiscardPastTheEnd) {
  MallocedMemBlock block(4);
  EXPECT_DEATH(block.DiscardPrefix(5), "Check failed: n <= length\\(\\) ");
  EXPECT_DEATH(block.DiscardSuffix(5), "Check failed: n <= length\\(\\) ");
}

TEST(MemBlockTest, OwnersReleaseTheirStorage) {
  // Under ASan a wrong release (or none) is a reported error or leak.
  { MallocedMemBlock adopted(static_cast<char*>(malloc(8)), 8); }
  { NewedMemBlock newed(new char[8], 8); }
  {
    std::string* text = new std::string("viewed bytes");
    // The block deletes the string, so text must not be used after this scope.
    StringDataMemBlock block(text);
    EXPECT_EQ(block.data(), text->data());
    EXPECT_EQ(block.ToStringPiece(), "viewed bytes");
  }
  {
    char stack[4] = {'a', 'b', 'c', 'd'};
    NoCleanupMemBlock view(stack, 4);
    EXPECT_EQ(view.ToStringPiece(), "abcd");
  }
}

TEST(MemBlockTest, MappedTotal) {
  // Later totals are compared with this starting value, so mapped blocks that already exist do not
  // matter.
  const uint64_t before = MMappedMemBlock::TotalMappedBytes();
  void* a = MapAnonymous(4096);
  void* b = MapAnonymous(8192);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  MMappedMemBlock* first = new MMappedMemBlock(a, 4096);
  {
    MMappedMemBlock second(b, 8192);
    EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before + 12288);
    delete first;
    // Deleting the first block takes off its 4096 bytes at once; the other 8192 go when the scope
    // ends.
    EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before + 8192);
  }
  EXPECT_EQ(MMappedMemBlock::TotalMappedBytes(), before);
}

TEST(MemBlockTest, Aligned) {
  for (size_t alignment : {1, 2, 8, 64, 4096}) {
    AlignedMemBlock block(100, alignment);
    EXPECT_EQ(block.length(), 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % alignment, 0u) << alignment;
    memset(block.data(), 0xAB, 100);  // all 100 bytes are writable
    EXPECT_GE(block.data(), block.orig_data());
    EXPECT_LE(block.data() + 100, block.orig_data() + block.orig_length());
  }
  // The storage is 0 + 16 - 1 = 15 bytes, and the discards leave none of it in view.
  AlignedMemBlock empty(0, 16);
  EXPECT_EQ(empty.length(), 0u);
}

// Each case passes the checks before the one it names: SIZE_MAX - 2 exceeds SIZE_MAX - 8, while
// 2^32 passes that test but its storage length, 2^32 + 7, does not fit 32 bits.
TEST(MemBlockDeathTest, AlignedChecks) {
  EXPECT_DEATH(AlignedMemBlock(100, 0), "Check failed: alignment > 0 ");
  EXPECT_DEATH(AlignedMemBlock(SIZE_MAX - 2, 8),
               "Check failed: length <= std::numeric_limits<size_t>::max\\(\\) - alignment ");
  EXPECT_DEATH(AlignedMemBlock(uint64_t{1} << 32, 8), "Check failed: length \\+ alignment");
}

TEST(MemBlockTest, LockWholePagesAndTheTail) {
  const uint32_t size = 3 * kPage + 100;
  if (!CanLock(size)) GTEST_SKIP() << "mlock not allowed here";
  {
    MallocedMemBlock block(size);
    ASSERT_TRUE(block.MLockGeneral(false, 0, -1));
    EXPECT_EQ(block.locked_length(), size);  // the tail shorter than a page too
    block.MUnlock();
    EXPECT_EQ(block.locked_length(), 0u);
    // In page-sized pieces, up to a limit.
    ASSERT_TRUE(block.MLockGeneral(false, 1, 2 * kPage + 5));
    // A chunk of 1 rounds up to a page. With 4096-byte pages the pieces are 4096, 4096 and 5
    // bytes, 8197 in all.
    EXPECT_EQ(block.locked_length(), 2 * kPage + 5);
    // Going on from there.
    ASSERT_TRUE(block.MLockGeneral(false, kPage, -1));
    // The call starts at byte 8197, inside a page, and adds pieces of 4096 and 95 bytes to reach
    // 12388.
    EXPECT_EQ(block.locked_length(), size);
  }  // unlocked before it is freed
  {
    MallocedMemBlock small(100);
    ASSERT_TRUE(small.MLockGeneral(false, 0, -1));
    EXPECT_EQ(small.locked_length(), 100u);
  }
  {
    AlignedMemBlock aligned(2 * kPage, kPage);
    ASSERT_TRUE(aligned.MLockGeneral(true, 0, -1));
    // Locking covers the alignment padding too: 3 * kPage - 1 bytes, not just the 2 * kPage in
    // view.
    EXPECT_EQ(aligned.locked_length(), aligned.orig_length());
  }
}

TEST(MemBlockTest, EveryOwnerUnlocksBeforeItFrees) {
  if (kLockIsAStub || !CanLock(8 * kPage)) GTEST_SKIP() << "mlock not available here";
  const long before = LockedKilobytes();
  if (before < 0) GTEST_SKIP() << "no locked-memory count";
  {
    AlignedMemBlock aligned(2 * kPage, kPage);
    MallocedMemBlock malloced(2 * kPage);
    NewedMemBlock newed(new char[2 * kPage], 2 * kPage);
    for (MemBlock* block : std::initializer_list<MemBlock*>{&aligned, &malloced, &newed}) {
      ASSERT_TRUE(block->MLockGeneral(false, 0, -1));
    }
    // The blocks' bytes fill 6 pages, 24 kB with 4096-byte pages. Blocks that start in mid-page
    // can touch more, hence a lower bound.
    EXPECT_GE(LockedKilobytes(), before + 6 * static_cast<long>(kPage) / 1024);
  }
  // Freed heap memory can stay mapped, so a lock left behind by a destructor would still show in
  // this count.
  EXPECT_EQ(LockedKilobytes(), before);
}

TEST(MemBlockTest, LockFailureUnlocksEverything) {
  if (kLockIsAStub) GTEST_SKIP() << "AddressSanitizer's mlock always succeeds";
  // A block over an unmapped region: mlock fails with ENOMEM.
  void* region = MapAnonymous(4 * kPage);
  ASSERT_NE(region, nullptr);
  char* base = static_cast<char*>(region);
  munmap(base + 2 * kPage, 2 * kPage);
  const bool lockable = CanLock(2 * kPage);
  {
    NoCleanupMemBlock block(base, 4 * kPage);
    // If the first two pages lock, the third fails and both are unlocked again. If nothing may be
    // locked, the first piece fails with the same result, so this part needs no allowance.
    EXPECT_FALSE(block.MLockGeneral(false, kPage, -1));
    EXPECT_EQ(block.locked_length(), 0u);
    // With retry the first two pages stay locked and count as success.
    if (lockable) {
      // One-page pieces are below the ten-page floor, so the first ENOMEM ends the call with what
      // is locked so far.
      EXPECT_TRUE(block.MLockGeneral(true, kPage, -1));
      EXPECT_EQ(block.locked_length(), 2 * kPage);
      // Needed here because the destructor of NoCleanupMemBlock leaves locks in place.
      block.MUnlock();
    }
    // Nothing lockable at all: false.
    NoCleanupMemBlock hole(base + 2 * kPage, 2 * kPage);
    EXPECT_FALSE(hole.MLockGeneral(true, 0, -1));
    EXPECT_EQ(hole.locked_length(), 0u);
  }
  munmap(base, 2 * kPage);
}

TEST(MemBlockTest, GetDataIntoMemory) {
  MallocedMemBlock block(3 * kPage);
  testing_support::LogCapture capture;
  block.GetDataIntoMemory();  // a failing lock is ignored
  EXPECT_TRUE(capture.TextsAt(6).empty());
  if (!CanLock(kPage)) GTEST_SKIP() << "mlock not allowed here";
  // One page is locked, so the next call must log and return before its own munlock could release
  // that page.
  ASSERT_TRUE(block.MLockGeneral(false, 0, kPage));
  block.GetDataIntoMemory();
  ASSERT_EQ(capture.TextsAt(6).size(), 1u);
  EXPECT_NE(capture.TextsAt(6)[0].find("Called GetDataIntoMemory with some data mlocked\n"),
            std::string::npos);
  EXPECT_EQ(block.locked_length(), kPage);  // nothing more locked
}

}  // namespace
