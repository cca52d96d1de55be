// "iTunesStats": a shuffle's plays, skips and bookmarks, one entry per
// iTunesSD track in the same order. The 3rd/4th generation's: an 8-byte
// header (the entry count), then entries that begin with their length
// (32), little-endian, with the last play's and last skip's times. The
// 1st/2nd generation's: a 6-byte header, then 18-byte entries of 24-bit
// little-endian numbers, with no times.
#pragma once

#include <cstdint>
#include <vector>

#include "common/working_allocator.h"
#include "player/player_file.h"
#include "player/shuffle_list.h"

namespace itdb {

struct ShuffleStatsEntry {
    std::uint64_t offset = 0;  // in the file, for the trace
    std::uint32_t bookmarkMs = 0;
    std::uint32_t plays = 0;
    std::uint32_t lastPlayed = 0;  // 0 when the generation keeps no times
    std::uint32_t skips = 0;
    std::uint32_t lastSkipped = 0;
};

struct ShuffleStats {
    bool hasTimes = false;
    std::vector<ShuffleStatsEntry, WorkingAllocator<ShuffleStatsEntry>> entries;
};

// Reads the iTunesStats at path of a shuffle of generation: kReady with
// every entry read; anything damaged leaves none (a merge takes every entry
// or none). kUnusable when it is no such file or does not fit itself;
// kFailed when the machine failed (error). Every outcome but kReady is
// logged.
PlayerFileStatus ReadShuffleStats(const char *path, ShuffleGeneration generation, ShuffleStats &stats, int &error);

}  // namespace itdb
