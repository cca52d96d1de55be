// Reads a database's chunks the plain way, independently of the library, so
// tests can say what it must make of a file (a real one, above all) without
// copying the program's output: the records by their framing, and the
// playlist files an export writes from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace itdb::test {

struct ChunkTrack {
    std::size_t offset = 0;  // of its mhit chunk
    std::uint32_t id = 0;
    std::uint32_t lengthMs = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t sampleRateHz = 0;             // the upper 16 bits of the stored word
    std::map<std::uint32_t, std::string> text;  // string type -> UTF-8 text, as the slots keep it
};

struct ChunkPlaylist {
    std::size_t list = 0;             // how many mhsd chunks came before it
    std::optional<std::string> name;  // its type-1 string, when it has one
    std::vector<std::uint32_t> trackIds;
    bool master = false;  // its is_master byte is not zero
};

struct ChunkRecords {
    std::vector<ChunkTrack> tracks;
    std::vector<ChunkPlaylist> playlists;
};

// Every mhit, mhyp and mhip in walk order, with the strings that follow each.
ChunkRecords ReadChunks(const std::vector<std::uint8_t> &bytes);

// File name -> contents of what an export of these records without a path
// prefix writes, with isMusicFile as the host's music-file test.
std::map<std::string, std::string> ExpectedExport(const ChunkRecords &records, int (*isMusicFile)(const char *));

std::vector<std::uint8_t> ReadBytes(const std::string &path);

}  // namespace itdb::test
