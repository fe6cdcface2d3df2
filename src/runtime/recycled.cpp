#include "runtime/recycled.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace zyl::recycled {
namespace {

// A few sizes of object, each with a short list of blocks linked through their first bytes.
struct FreeList {
  size_t bytes = 0;
  void* pFirst = nullptr;
  uint32_t count = 0;
};
constexpr uint32_t kKeptPerSize = 32;

// Plain storage that outlives every object: blocks given back after the library's teardown go to the heap.
struct Lists {
  std::atomic_flag busy;
  bool closed = false;
  std::array<FreeList, 8> lists{};

  FreeList* Find(size_t bytes) {
    if (closed || bytes < sizeof(void*)) return nullptr;
    for (FreeList& list : lists)
      if (list.bytes == bytes) return &list;
    for (FreeList& list : lists) {
      if (list.bytes != 0) continue;
      list.bytes = bytes;
      return &list;
    }
    return nullptr;
  }
};
constinit Lists g_lists;

class Locked {
 public:
  Locked() {
    while (g_lists.busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Locked() { g_lists.busy.clear(std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void* Pop(FreeList& list) {
  void* pBlock = list.pFirst;
  std::memcpy(&list.pFirst, pBlock, sizeof(void*));
  --list.count;
  return pBlock;
}

// When the library goes, so do the blocks that wait.
struct Teardown {
  ~Teardown() {
    const Locked lock;
    g_lists.closed = true;
    for (FreeList& list : g_lists.lists)
      while (list.pFirst) ::operator delete(Pop(list));
  }
} g_teardown;

}  // namespace

void* Take(size_t bytes) {
  {
    const Locked lock;
    FreeList* pList = g_lists.Find(bytes);
    if (pList && pList->pFirst) return std::memset(Pop(*pList), 0, bytes);
  }
  return platform::AllocateZeroed(bytes);
}

void Give(void* pBlock, size_t bytes) {
  if (!pBlock) return;
  {
    const Locked lock;
    FreeList* pList = g_lists.Find(bytes);
    if (pList && pList->count < kKeptPerSize) {
      std::memcpy(pBlock, &pList->pFirst, sizeof(void*));
      pList->pFirst = pBlock;
      ++pList->count;
      return;
    }
  }
  ::operator delete(pBlock);
}

}  // namespace zyl::recycled
