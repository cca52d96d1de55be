// The database files the benchmarks read: one workload per track count,
// written on first use into a scratch directory that is removed at exit.
#pragma once

#include <cstdint>
#include <string>

#include "support/workload.h"

namespace itdb::bench {

struct WorkloadFile {
    test::WorkloadShape shape;
    test::WorkloadCounts counts;
    std::string path;         // the whole database
    std::uint64_t bytes = 0;  // size of the whole database
};

// The database of that many tracks, written on first use.
const WorkloadFile &WorkloadFor(std::uint32_t tracks);
// The same tracks without the playlist lists; the whole database
// compressed. Each written on first use: the largest workload needs
// neither.
const std::string &TracksOnlyPathFor(std::uint32_t tracks);
const std::string &CompressedPathFor(std::uint32_t tracks);

// A fresh, not yet existing path inside the scratch directory.
std::string FreshScratchPath(const std::string &stem);

}  // namespace itdb::bench
