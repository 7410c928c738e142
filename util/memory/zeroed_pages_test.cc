/*
 * Checks that blocks read as zero, that a move keeps the address and empties the source, and that
 * zero bytes give null.
 */
#include "util/memory/zeroed_pages.h"

#include <cstdint>
#include <utility>

#include "gtest/gtest.h"

namespace {

TEST(ZeroedPagesTest, StartsAtZeroAndMovesItsMapping) {
  // Sizes below, at and across page bounds.
  for (const size_t count : {size_t{1}, size_t{512}, size_t{1000}, size_t{70000}}) {
    // At 8 bytes each, 70000 elements take 560000 bytes, past the 65536 of kMapFrom, so only that
    // count is mapped.
    ZeroedPages pages = ZeroedPages::For<uint64_t>(count);
    ASSERT_EQ(pages.size(), count * sizeof(uint64_t));
    uint64_t* const words = pages.as<uint64_t>();
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(words[i], 0u) << i << " of " << count;
    words[count - 1] = 7;
    ZeroedPages moved(std::move(pages));
    EXPECT_EQ(pages.as<uint64_t>(), nullptr);
    EXPECT_EQ(pages.size(), 0u);
    EXPECT_EQ(moved.as<uint64_t>(), words);
    EXPECT_EQ(moved.as<uint64_t>()[count - 1], 7u);
    // Assigning an empty object releases the block held.
    moved = ZeroedPages();
    EXPECT_EQ(moved.as<uint64_t>(), nullptr);
  }
  EXPECT_EQ(ZeroedPages(0).as<char>(), nullptr);
}

}  // namespace
