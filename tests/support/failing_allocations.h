// The library's allocation hook, as the tests drive it: allocations are
// counted, and a chosen one fails.
#pragma once

namespace itdb::test {

// From now on, allocations are counted from 1 and the one numbered count
// fails; 0 lets every one succeed.
void FailAllocationAfter(unsigned long count);

// Allocations since the last FailAllocationAfter, the failed one included.
unsigned long AllocationsCounted();

// Whether the allocation that failed was working memory (rather than a
// record or a text); false when none failed.
bool FailedAllocationWasWorking();

// Called before every allocation the library makes while set (null: none),
// to look at the process from inside a read.
void ObserveAllocations(void (*observer)());

}  // namespace itdb::test
