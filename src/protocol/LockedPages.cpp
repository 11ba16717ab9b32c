/*
 * Hands out fixed-size slots for secrets from pages that are locked in memory where the system
 * allows it. Pages form a list under one mutex, each tracking its slots in a bitmap; a new one is
 * mapped when all are full. Released slots are wiped and reused, while pages stay mapped.
 */
#include "protocol/LockedPages.h"

#include "protocol/Crypto.h"

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <mutex>
#include <new>
#include <span>

namespace tavrin {

namespace {

// The first slot of every page holds its record; the others are for keys.
struct PageRecord {
  PageRecord* next = nullptr;
  std::uint64_t used = 0;  // bit i: slot i in use (slot 0 is this record)
  bool locked = false;
};

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t slotsPerPage() {
  const std::size_t slots = pageSize() / LockedPages::slotSize;
  // The bitmap has 64 bits, so slots beyond that on a larger page go unused.
  return slots < 64 ? slots : 64;
}

std::mutex mutex;
PageRecord* firstPage = nullptr;

// The caller must hold the mutex, since this changes the list.
PageRecord* mapPage() {
  void* base = ::mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  // Out of core dumps and out of a forked child's copy whatever happens
  // below; locking may be refused once RLIMIT_MEMLOCK is used up.
  ::madvise(base, pageSize(), MADV_DONTDUMP);
  ::madvise(base, pageSize(), MADV_WIPEONFORK);
  auto* record = new (base) PageRecord;
  record->locked = ::mlock(base, pageSize()) == 0;
  // Bit 0 covers the record itself, so acquire() cannot hand it out.
  record->used = 1;
  record->next = firstPage;
  firstPage = record;
  return record;
}

}  // namespace

std::uint8_t* LockedPages::acquire() {
  const std::lock_guard lock(mutex);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  const std::uint64_t full = slotsPerPage() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << slotsPerPage()) - 1;
  PageRecord* page = firstPage;
  while (page != nullptr && page->used == full) page = page->next;
  if (page == nullptr) page = mapPage();
  // Lowest free slot: used bits 1011 give slot 2.
  const int slot = std::countr_one(page->used);
  page->used |= std::uint64_t{1} << slot;
  return reinterpret_cast<std::uint8_t*>(page) + static_cast<std::size_t>(slot) * slotSize;
}

void LockedPages::release(std::uint8_t* slot) noexcept {
  if (slot == nullptr) return;
  // Wiped while the slot is still marked used; once the bit clears, another thread may own it.
  crypto::wipe(std::span(slot, slotSize));
  const auto address = reinterpret_cast<std::uintptr_t>(slot);
  // Mappings start on a page boundary, so clearing the low address bits finds the record.
  auto* page = reinterpret_cast<PageRecord*>(address & ~(std::uintptr_t{pageSize()} - 1));
  const auto index = (address - reinterpret_cast<std::uintptr_t>(page)) / slotSize;
  const std::lock_guard lock(mutex);
  page->used &= ~(std::uint64_t{1} << index);
}

bool LockedPages::reserve() {
  {
    // This scope must end before counts(), which takes the same non-recursive mutex.
    const std::lock_guard lock(mutex);
    if (firstPage == nullptr) mapPage();
  }
  const auto now = counts();
  return now.lockedPages == now.pages;
}

LockedPages::Counts LockedPages::counts() {
  const std::lock_guard lock(mutex);
  Counts result;
  for (const PageRecord* page = firstPage; page != nullptr; page = page->next) {
    ++result.pages;
    if (page->locked) ++result.lockedPages;
    // Less one for the record's own bit.
    result.slotsInUse += static_cast<std::size_t>(std::popcount(page->used)) - 1;
  }
  return result;
}

}  // namespace tavrin
