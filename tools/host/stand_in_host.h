// Test controls of the stand-in host services (not part of the host ABI).
#pragma once

namespace itdb_host {

// The next KORUSzHashAlloc returns no table.
void FailNextTableAlloc();

// How many times BlMAVOIndexIsMusicFile has been asked so far.
unsigned long MusicTestCalls();

}  // namespace itdb_host
