// Recycled memory: a block given back serves the next object of its size, zero-filled, and no other size.
#include "runtime/recycled.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zyl {
namespace {

struct Launched {
  ZYL_RECYCLED_MEMORY;
  int value = 7;
  char padding[52];
};

TEST(RecycledMemory, AFreedObjectsBlockComesBackZeroFilledForTheNextOfItsSize) {
  auto pFirst = MakeRecycled<Launched>();
  ASSERT_TRUE(pFirst);
  const void* pBlock = pFirst.get();
  std::memset(pFirst->padding, 0xAB, sizeof pFirst->padding);
  pFirst.reset();

  void* pOther = recycled::Take(sizeof(Launched) + 8);
  EXPECT_NE(pOther, pBlock) << "another size";
  recycled::Give(pOther, sizeof(Launched) + 8);

  auto pSecond = MakeRecycled<Launched>();
  EXPECT_EQ(pSecond.get(), pBlock);
  EXPECT_EQ(pSecond->value, 7);
  for (char c : pSecond->padding) ASSERT_EQ(c, 0);
}

}  // namespace
}  // namespace zyl
