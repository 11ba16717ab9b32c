/*
 * Replaces the program's global new and delete with malloc and free, adding to one process-wide
 * count while the calling thread's flag is set.
 */
#include "support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavrin::test {

thread_local bool countAllocationsHere = false;

namespace {

std::atomic<long> counted{0};

}  // namespace

long allocationsCounted() {
  return counted.load(std::memory_order_relaxed);
}

void resetAllocationsCounted() {
  counted.store(0, std::memory_order_relaxed);
}

}  // namespace tavrin::test

void* operator new(std::size_t size) {
  if (tavrin::test::countAllocationsHere) {
    tavrin::test::counted.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would pass for exhausted memory, so one byte is requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
