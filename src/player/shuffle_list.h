// "iTunesSD": the list of files a shuffle (a player without a screen)
// plays, in either of its two forms: the 1st/2nd generation's (an 18-byte
// header, then 558 bytes per track, 24-bit big-endian numbers, UTF-16LE
// paths, no playlists) and the 3rd/4th generation's (a bdhs header, a
// table of track records, a table of playlists; little-endian, UTF-8
// paths).
//
// What the header declares is checked before any track is read, and every
// length and offset against the file; a damaged track or playlist is left
// out (its place kept, so that iTunesStats' entry i is still track i) and
// logged.
#pragma once

#include <cstdint>
#include <vector>

#include "common/working_allocator.h"
#include "player/player_file.h"

namespace itdb {

enum class ShuffleGeneration : std::uint8_t { kFirstOrSecond, kThirdOrFourth };

// One track as the file holds it. Times in milliseconds (the 1st/2nd
// generation's 256 ms steps converted). Of the 1st/2nd generation only the
// path, start, stop, volume, type and the two flags are there.
struct ShuffleTrack {
    bool usable = false;  // false: damaged, left out
    std::uint32_t startMs = 0;
    std::uint32_t stopMs = 0;  // the length, or the stop time, as the writer had it
    std::int32_t volume = 0;
    std::uint32_t type = 0;  // 1 MP3, 2 AAC, 4 WAV, 5 .m4a, 6 .aif
    std::uint32_t bookmarkMs = 0;
    std::uint8_t playInShuffle = 0;
    std::uint8_t rememberPosition = 0;
    std::uint8_t gaplessAlbum = 0;
    std::uint32_t pregap = 0, postgap = 0, samples = 0, gaplessData = 0;
    std::uint32_t albumId = 0, artistId = 0;
    std::uint16_t trackNumber = 0, discNumber = 0;
    std::uint64_t dbid = 0;
    WorkingString path;  // UTF-8, as stored (with its leading "/")
};

// The playlist types of the 3rd/4th generation.
enum ShufflePlaylistType : std::uint32_t {
    kShuffleMaster = 1,
    kShuffleNormal = 2,
    kShufflePodcasts = 3,
    kShuffleAudiobooks = 4,
};

struct ShufflePlaylist {
    std::uint32_t type = 0;
    std::uint64_t dbid = 0;
    std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> tracks;  // 0-based indices, each < the tracks
};

struct ShuffleList {
    ShuffleGeneration generation = ShuffleGeneration::kFirstOrSecond;
    std::vector<ShuffleTrack, WorkingAllocator<ShuffleTrack>> tracks;           // in file order
    std::vector<ShufflePlaylist, WorkingAllocator<ShufflePlaylist>> playlists;  // in file order, whole ones only
    unsigned long damaged = 0;                                                  // tracks and playlists left out
};

// Reads the iTunesSD at path into list: kReady; kUnusable when it is no
// iTunesSD (or its header does not fit the file); kFailed when the machine
// failed (memory, I/O: error). Every outcome but kReady is logged.
PlayerFileStatus ReadShuffleList(const char *path, ShuffleList &list, int &error);

}  // namespace itdb
