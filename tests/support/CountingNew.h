#pragma once

namespace tavrin::test {

// The global operator new of a test program that links CountingNew.cpp (a
// program of its own: it replaces new for everything in it) counts the
// allocations made on each thread that switched counting on.
extern thread_local bool countAllocationsHere;

long allocationsCounted();
void resetAllocationsCounted();

}  // namespace tavrin::test
