#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/bigint.h"
#include "platform/bigint_internal.h"

namespace pkit {
namespace {

using testseam::bigIntObserveFrees;
using testseam::bigIntWipingAllocatorInstalled;

// Growing a value moves its limbs: GMP must go through the wiping allocator for that.
TEST(BigIntAllocator, GmpUsesTheWipingAllocator) {
  EXPECT_TRUE(bigIntWipingAllocatorInstalled());
  void* (*alloc)(std::size_t) = nullptr;
  void* (*realloc)(void*, std::size_t, std::size_t) = nullptr;
  void (*release)(void*, std::size_t) = nullptr;
  mp_get_memory_functions(&alloc, &realloc, &release);
  // The installed realloc keeps the contents.
  auto* p = static_cast<unsigned char*>(alloc(16));
  std::memset(p, 0xA5, 16);
  p = static_cast<unsigned char*>(realloc(p, 16, 64));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0xA5);
  release(p, 64);

  TBigInt a;
  ISetUI32(a, 1);
  IShl(a, 4000);  // several reallocations
  IAddUI32(a, 7);
  EXPECT_EQ(IBitSize(a), 4001u);
  EXPECT_EQ(IModUI32(a, 1u << 16), 7u);
}

struct FreedBlocks {
  std::size_t blocks = 0, largest = 0, nonzeroBytes = 0;
};
FreedBlocks freed;

void recordFreed(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  ++freed.blocks;
  freed.largest = std::max(freed.largest, size);
  for (std::size_t i = 0; i < size; ++i) freed.nonzeroBytes += bytes[i] != 0 ? 1 : 0;
}

// The block is looked at inside the free hook, while it is still ours: limbs of all ones must
// arrive there as zeros, both when a value is cleared and when growth moves its limbs.
TEST(BigIntAllocator, LimbsAreWipedBeforeGmpReleasesThem) {
  mpz_t v;
  mpz_init(v);
  mpz_setbit(v, 2048);
  mpz_sub_ui(v, v, 1);  // 32 limbs of all ones
  freed = {};
  bigIntObserveFrees(recordFreed);
  mpz_realloc2(v, 1 << 16);  // moves the limbs: the old block is freed
  const FreedBlocks moved = freed;
  mpz_setbit(v, 60000);
  mpz_sub_ui(v, v, 1);
  freed = {};
  mpz_clear(v);
  const FreedBlocks cleared = freed;
  bigIntObserveFrees(nullptr);
  EXPECT_GE(moved.blocks, 1u);
  EXPECT_GE(moved.largest, 256u);
  EXPECT_EQ(moved.nonzeroBytes, 0u);
  EXPECT_EQ(cleared.blocks, 1u);
  EXPECT_GE(cleared.largest, 60000u / 8);
  EXPECT_EQ(cleared.nonzeroBytes, 0u);
}

}  // namespace
}  // namespace pkit
