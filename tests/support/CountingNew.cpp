#include "support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavrin::test {

thread_local bool countAllocationsHere = false;

namespace {

std::atomic<long> counted{0};

void* countedAllocation(std::size_t size) noexcept {
  if (countAllocationsHere) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* countedAllocationOrThrow(std::size_t size) {
  if (void* p = countedAllocation(size)) {
    return p;
  }
  throw std::bad_alloc();
}

}  // namespace

long allocationsCounted() {
  return counted.load(std::memory_order_relaxed);
}

void resetAllocationsCounted() {
  counted.store(0, std::memory_order_relaxed);
}

}  // namespace tavrin::test

// Every plain form, the nothrow and array ones too, allocates and frees
// through the same pair: a form left out would come from the sanitizer's
// allocator and be freed by ours (googletest 1.16 uses nothrow new).
void* operator new(std::size_t size) {
  return tavrin::test::countedAllocationOrThrow(size);
}

void* operator new[](std::size_t size) {
  return tavrin::test::countedAllocationOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tavrin::test::countedAllocation(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tavrin::test::countedAllocation(size);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
