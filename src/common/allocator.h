// Every record and text the library owns is allocated through here, so
// tests can make the Nth allocation fail.
#pragma once

#include <cstddef>

namespace itdb {

void *AllocZeroed(std::size_t size);
void *AllocBytes(std::size_t size);

// Test hook: the allocation with this 1-based sequence number (counted from
// the call) and, if sticky, every later one fails. 0 turns it off.
void FailAllocationAfter(unsigned long count, bool sticky = false);

}  // namespace itdb
