// Benchmarks of the copies' naming (CopyNames) on tracks whose names
// collide: titles that share a long prefix, and one title for every track.
#pragma once

namespace itdb::bench {

void RegisterCopyNamesBenchmarks();
// The time per track at each size, once the benchmarks have run: flat when
// the naming is linear in the tracks.
void PrintCopyNamesSummary();

}  // namespace itdb::bench
