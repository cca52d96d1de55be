// Working memory of a call (the window's buffer, the inflater's state, the
// export's buffers): from malloc, freed before the call returns. Records and
// texts are not working memory: a read carves them from its arena
// (common/arena.h).
//
// Every allocation of the library, working memory or arena carving, first
// asks the allocation-failure hook (common/test_hooks.h), so that tests can
// fail any one of them.
#pragma once

#include <cstddef>

#include "common/test_hooks.h"

namespace itdb {

// size bytes, uncleared; null when malloc fails or the hook says so.
void *AllocWorking(std::size_t size);
void FreeWorking(void *p);

// Whether the hook makes this allocation fail; working tells the kind.
// Inline: an open asks it once for each of its million carvings.
inline bool HookFailsAllocation(bool working) { return AllocationFails && AllocationFails(working); }

}  // namespace itdb
