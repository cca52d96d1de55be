// Every record and text the library owns is allocated through here, so
// tests can make the Nth allocation fail.
//
// While a database is read, records and texts are carved one after the
// other from large blocks (an arena) and given back all at once when the
// database is closed: a database of 100,000 tracks holds over a million of
// them, and one malloc and one free each cost more than the rest of the
// walk. Outside a read (and in sanitizer builds, which must see every
// object) they come from malloc one by one.
#pragma once

#include <cstddef>

namespace itdb {

void *AllocZeroed(std::size_t size);
void *AllocBytes(std::size_t size);

// Frees what AllocZeroed or AllocBytes gave: std::free, or nothing for a
// block carved from an arena (it goes back with its arena).
void FreeAllocation(void *p);

// While one lives, allocations are carved from a new arena. The arena
// outlives the scope: ReleaseArenaOf gives it back.
class ArenaScope {
public:
    ArenaScope();
    ~ArenaScope();
    ArenaScope(const ArenaScope &) = delete;
    ArenaScope &operator=(const ArenaScope &) = delete;

private:
    void *arena_;
};

// Working memory of one call (buffers, the inflater's state): always from
// malloc, never from the arena; may fail under the test hook.
void *AllocWorking(std::size_t size);
void FreeWorking(void *p);

// If p was carved from an arena, gives back every block of that arena
// (everything carved from it is gone) and returns true; otherwise false.
bool ReleaseArenaOf(const void *p);

// Test hook: the allocation with this 1-based sequence number (counted from
// the call) and, if sticky, every later one fails. 0 turns it off.
void FailAllocationAfter(unsigned long count, bool sticky = false);

}  // namespace itdb
