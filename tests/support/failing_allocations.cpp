#include "support/failing_allocations.h"

#include "common/allocator.h"

namespace itdb {
namespace {

unsigned long g_counted = 0;
unsigned long g_failing = 0;
bool g_failedWorking = false;
void (*g_observer)() = nullptr;

}  // namespace

// The strong definition of the library's weak hook: it exists in the test
// program only.
bool AllocationFails(bool working) {
    if (g_observer) g_observer();
    if (++g_counted != g_failing) return false;
    g_failedWorking = working;
    return true;
}

namespace test {

void FailAllocationAfter(unsigned long count) {
    g_counted = 0;
    g_failing = count;
    g_failedWorking = false;
}

unsigned long AllocationsCounted() { return g_counted; }

bool FailedAllocationWasWorking() { return g_failedWorking; }

void ObserveAllocations(void (*observer)()) { g_observer = observer; }

}  // namespace test
}  // namespace itdb
