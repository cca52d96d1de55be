#include "support/failing_allocations.h"

#include "common/allocator.h"

namespace itdb {
namespace {

unsigned long g_counted = 0;
unsigned long g_failing = 0;

}  // namespace

// The strong definition of the library's weak hook: it exists in the test
// program only.
bool AllocationFails() { return ++g_counted == g_failing; }

namespace test {

void FailAllocationAfter(unsigned long count) {
    g_counted = 0;
    g_failing = count;
}

unsigned long AllocationsCounted() { return g_counted; }

}  // namespace test
}  // namespace itdb
