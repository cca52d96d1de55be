/*
 * Puts the hook's check in front of malloc and pairs it with free.
 */
#include "common/allocator.h"

#include <cstdlib>

namespace itdb {

void *AllocWorking(std::size_t size) {
    if (HookFailsAllocation(true)) return nullptr;
    // malloc(0) may return null, which callers would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void FreeWorking(void *p) { std::free(p); }

}  // namespace itdb
