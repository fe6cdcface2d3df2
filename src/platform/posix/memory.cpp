/*
 * Hands out zeroed memory and counts the requests, so that a chosen one can be made to fail.
 */
#include "platform/memory.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/control.h"

namespace zyl::platform {
namespace {

std::atomic<uint64_t> g_allocations;
std::atomic<uint64_t> g_failingAllocation;

}  // namespace

void* AllocateZeroed(size_t bytes) {
  if (++g_allocations == g_failingAllocation) return nullptr;
  void* memory = ::operator new(bytes, std::nothrow);
  return memory ? std::memset(memory, 0, bytes) : nullptr;
}

// After 10 requests, an `n` of 3 stores 13, and the third request from now returns null.
void control::FailAllocation(uint64_t n) { g_failingAllocation = n ? g_allocations + n : 0; }

uint64_t control::AllocationCount() { return g_allocations; }

}  // namespace zyl::platform
