#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bigint.h"
#include "platform/bigint_internal.h"

namespace pkit {
namespace {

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

}  // namespace
}  // namespace pkit
