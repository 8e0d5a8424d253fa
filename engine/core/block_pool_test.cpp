#include "engine/core/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/world.h"

namespace engine::detail {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;  // plain allocations, so the sanitizer sees every block
#else
constexpr bool kPooled = true;
#endif

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(BlockPoolTest, BlocksOfOneSizeLieSideBySideWhateverIsMadeBetweenThem) {
  if (!kPooled) GTEST_SKIP() << "the pool is bypassed under the sanitizer";
  // Fresh blocks, so earlier tests' free blocks do not come first.
  std::vector<void*> filler;
  for (int i = 0; i < 2000; ++i) filler.push_back(PoolAllocate(208));
  std::vector<void*> objects, others;
  for (int i = 0; i < 50; ++i) {
    objects.push_back(PoolAllocate(208));
    others.push_back(PoolAllocate(40));  // a component of each object, say
    others.push_back(PoolAllocate(24));
  }
  int adjacent = 0;
  for (std::size_t i = 1; i < objects.size(); ++i) adjacent += Address(objects[i]) - Address(objects[i - 1]) == 208;
  EXPECT_GE(adjacent, 47);  // a new slab may start once or twice
  for (void* p : objects) PoolFree(p, 208);
  for (std::size_t i = 0; i < others.size(); ++i) PoolFree(others[i], i % 2 ? 24 : 40);
  for (void* p : filler) PoolFree(p, 208);
}

TEST(BlockPoolTest, EverySizeIsAlignedAndUsableToItsLastByte) {
  for (std::size_t bytes : {1u, 8u, 15u, 16u, 17u, 100u, 511u, 512u, 513u, 4000u}) {
    SCOPED_TRACE(bytes);
    auto* a = static_cast<unsigned char*>(PoolAllocate(bytes));
    auto* b = static_cast<unsigned char*>(PoolAllocate(bytes));
    EXPECT_EQ(Address(a) % 16, 0u);
    EXPECT_EQ(Address(b) % 16, 0u);
    for (std::size_t i = 0; i < bytes; ++i) {
      a[i] = 0xAA;
      b[i] = 0x55;
    }
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(a[i], 0xAA) << "blocks overlap at byte " << i;
    PoolFree(a, bytes);
    PoolFree(b, bytes);
  }
}

TEST(BlockPoolTest, FreedBlocksAreReusedAndEmptySlabsGoBack) {
  if (!kPooled) GTEST_SKIP() << "the pool is bypassed under the sanitizer";
  const std::size_t before = PoolSlabCount();
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) blocks.push_back(PoolAllocate(96));  // several slabs
  EXPECT_GE(PoolSlabCount(), before + 5);
  void* last = blocks.back();
  PoolFree(last, 96);
  EXPECT_EQ(PoolAllocate(96), last);
  for (void* p : blocks) PoolFree(p, 96);
  // One emptied slab may stay for the next object of that size; the rest are released.
  EXPECT_LE(PoolSlabCount(), before + 1);
}

TEST(BlockPoolTest, TearingDownAWorldReturnsItsObjectsSlabs) {
  if (!kPooled) GTEST_SKIP() << "the pool is bypassed under the sanitizer";
  const std::size_t before = PoolSlabCount();
  {
    World world;
    for (int i = 0; i < 20000; ++i) world.CreateObject("Prop");
    EXPECT_GT(PoolSlabCount(), before + 20);
  }
  // Each size keeps at most one slab for reuse.
  EXPECT_LE(PoolSlabCount(), before + 4);
}

}  // namespace
}  // namespace engine::detail
