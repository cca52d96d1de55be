// Writes a shuffle's iTunesSD (both forms) and iTunesStats (both forms) for
// tests, with where each part lies so that a test can damage any field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace itdb::test {

struct ShuffleTrackDef {
    std::string path;  // UTF-8, with its leading "/"
    std::uint32_t type = 1;
    std::uint32_t stopMs = 0;
    std::uint32_t bookmarkMs = 0;
    std::uint16_t trackNumber = 0;
    std::uint16_t discNumber = 0;
    std::uint64_t dbid = 0;
};

struct ShufflePlaylistDef {
    std::uint32_t type = 1;
    std::uint64_t dbid = 0;
    std::vector<std::uint32_t> tracks;
};

struct BuiltShuffleFile {
    std::vector<std::uint8_t> bytes;
    std::size_t trackTable = 0;          // hths (3rd/4th generation)
    std::vector<std::size_t> tracks;     // each track's record or entry
    std::size_t playlistTable = 0;       // hphs
    std::vector<std::size_t> playlists;  // each lphs
    std::vector<std::size_t> entries;    // each iTunesStats entry

    void Put8(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
    void Put32(std::size_t at, std::uint32_t v);  // little-endian
    void Put24BE(std::size_t at, std::uint32_t v);
    void Put24LE(std::size_t at, std::uint32_t v);
};

// The bdhs form, its playlist table in the 20-byte layout.
BuiltShuffleFile BuildBdhsList(const std::vector<ShuffleTrackDef> &tracks,
                               const std::vector<ShufflePlaylistDef> &playlists);
// The 1st/2nd generation's form (paths as UTF-16LE).
BuiltShuffleFile BuildOldList(const std::vector<ShuffleTrackDef> &tracks);

struct ShuffleStatsDef {
    std::uint32_t bookmarkMs = 0;  // a multiple of 256 for the 1st/2nd generation
    std::uint32_t plays = 0;
    std::uint32_t lastPlayed = 0;
    std::uint32_t skips = 0;
    std::uint32_t lastSkipped = 0;
};

BuiltShuffleFile BuildStats(const std::vector<ShuffleStatsDef> &entries);
BuiltShuffleFile BuildOldStats(const std::vector<ShuffleStatsDef> &entries);

void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);

}  // namespace itdb::test
