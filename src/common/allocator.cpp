#include "common/allocator.h"

#include <cstdlib>

namespace itdb {
namespace {

unsigned long g_countdown = 0;
bool g_sticky = false;

bool ShouldFail() {
    if (g_countdown == 0) return false;
    if (--g_countdown == 0) {
        if (g_sticky) g_countdown = 1;
        return true;
    }
    return false;
}

}  // namespace

void *AllocZeroed(std::size_t size) { return ShouldFail() ? nullptr : std::calloc(1, size); }

void *AllocBytes(std::size_t size) { return ShouldFail() ? nullptr : std::malloc(size); }

void FailAllocationAfter(unsigned long count, bool sticky) {
    g_countdown = count;
    g_sticky = sticky;
}

}  // namespace itdb
